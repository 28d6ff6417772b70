#include "src/node/node_ctx.hpp"

#include <gtest/gtest.h>

#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_log.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

class LoadNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME_NODE_NAME", "Detected-Name"); }

  // load_node of the given file text, with its standard-error lines.
  std::pair<NodeCtxPtr, std::string> load(const std::string& toml) {
    pellix::testing::write_test_file(config(), toml);
    ::testing::internal::CaptureStderr();
    NodeCtxPtr ctx = load_node(config());
    return {ctx, ::testing::internal::GetCapturedStderr()};
  }
  fs::path config() const { return dir_ / "home-node.toml"; }

  pellix::testing::ScopedEnv env_;
  pellix::testing::TempDir dir_;
};

TEST_F(LoadNodeTest, NotPairedOrUnreadableGivesNothing) {
  struct Case {
    const char* toml;
    const char* log;
  };
  const Case cases[] = {
      {"", "[node] 节点未配对（无 token）：先是个聊天客户端，不跑节点\n"},
      {"[server]\ntoken = \" \t\"\nname = \"pc\"\n", "[node] 节点未配对（无 token）：先是个聊天客户端，不跑节点\n"},
      {"[server]\ntoken = \"t\"\n[node]\nagent_tasks = \"yes\"\n", "[node] 节点配置读不了（按未配对待）: 配置读不了: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    auto [ctx, log] = load(c.toml);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(log.substr(0, std::string(c.log).size()), c.log);
  }
  EXPECT_TRUE(node_dir().has_value());
  EXPECT_TRUE(browser_node_dir().has_value());
}

TEST_F(LoadNodeTest, PairedNodeContext) {
  fs::create_directories(dir_ / "agent-sessions");
  pellix::testing::write_test_file(dir_ / "agent-sessions" / "old.json", "{}");
  ASSERT_TRUE(pellix::testing::shift_test_mtime(dir_ / "agent-sessions" / "old.json", -49 * 3600));

  auto [ctx, log] = load("[server]\nbase_url = \"https://c\"\ntoken = \"tok\"\nname = \" PC \"\n[ulvedi]\ndir = \" /c \"\n");
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(log, "[node] 节点已配对： PC \n");
  EXPECT_EQ(ctx->name, " PC ");
  EXPECT_EQ(ctx->ulvedi_dir, " /c ");
  EXPECT_EQ(ctx->dir, dir_.path());
  EXPECT_EQ(ctx->store->path(), config());
  EXPECT_EQ(cached_config(*ctx->store).server.token, "tok");
  EXPECT_FALSE(fs::exists(dir_ / "agent-sessions" / "old.json"));
}

TEST_F(LoadNodeTest, EmptyStoredNameIsDetected) {
  auto [ctx, log] = load("[server]\ntoken = \"tok\"\nname = \"\"\n");
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(log, "[node] 节点已配对：\n");
  EXPECT_EQ(ctx->name, "detected-name");
}

// The slot is set once per process, so its life is checked in a fresh child process.
using LoadNodeDeathTest = LoadNodeTest;

TEST_F(LoadNodeDeathTest, DouyinProfileIsChosenOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's folders go before it exits: _Exit skips destructors.
  auto child = [&] {
    if (douyin_profile_slot()) return 2;
    load("[server]\ntoken = \"tok\"\nname = \"pc\"\n");
    if (douyin_profile_slot()) return 3;

    set_douyin_profile_chooser([](const fs::path& node) { return node / "profiles" / "douyin"; });
    load("[server]\ntoken = \"tok\"\nname = \"pc\"\n");
    if (douyin_profile_slot() != dir_ / "profiles" / "douyin") return 4;

    pellix::testing::TempDir other;
    pellix::testing::write_test_file(other / "home-node.toml", "[server]\ntoken = \"tok\"\nname = \"pc\"\n");
    if (!load_node(other / "home-node.toml")) return 5;
    return douyin_profile_slot() == dir_ / "profiles" / "douyin" ? 0 : 6;
  };
  EXPECT_EXIT(
      {
        const int code = child();
        dir_.remove();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pellix::node
