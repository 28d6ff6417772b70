#include "src/node/node_status.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "src/base/clock.hpp"
#include "src/base/files.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/config_toml.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

using pellix::testing::write_test_file;

void shift_mtime(const fs::path& p, long seconds) { ASSERT_TRUE(pellix::testing::shift_test_mtime(p, seconds)); }

class NodeStatusTest : public ::testing::Test {
 protected:
  void TearDown() override { set_accounts_provider(nullptr); }

  NodeCtx ctx_for(const std::string& toml, std::string ulvedi = "") {
    write_test_file(dir_ / "home-node.toml", toml);
    return NodeCtx{.ulvedi_dir = std::move(ulvedi),
                   .name = "pc-01",
                   .dir = dir_.path(),
                   .store = make_config_store(dir_ / "home-node.toml")};
  }

  pellix::testing::TempDir dir_;
};

TEST_F(NodeStatusTest, WholeStatusWithKeysInByteOrder) {
  const auto ctx = ctx_for(
      "[node]\nmode = \"full\"\n"
      "[[fs_shares]]\nname = \" docs \"\npath = \"D:\\\\docs\"\nmode = \"RW\"\n"
      "[[fs_shares]]\nname = \"\"\npath = \"/x\"\nmode = \"rw\"\n"
      "[[fs_shares]]\nname = \"w\"\npath = \"/w\"\nmode = \"rw\"\n");
  EXPECT_EQ(dump_json(build_node_status(ctx)),
            R"({"accounts":[],"control":"full","fs_shares":[{"mode":"ro","name":"docs"},{"mode":"rw","name":"w"}],)"
            R"("ulvedi":{"present":false}})");
}

TEST_F(NodeStatusTest, ControlIsFullOnlyForExactMode) {
  struct Case {
    const char* toml;
    const char* control;
  };
  const Case cases[] = {
      {"[node]\nmode = \"full\"\n", "full"},
      {"[node]\nmode = \"Full\"\n", "default"},
      {"[node]\nmode = \" full\"\n", "default"},
      {"[node]\nmode = \"full\"\nagent_tasks = \"yes\"\n", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto status = build_node_status(ctx_for(c.toml));
    EXPECT_EQ(status["control"], c.control);
  }
  const auto unreadable = build_node_status(ctx_for("[[fs_shares]]\nname = \"a\"\npath = \"/a\"\nmode = 1\n"));
  EXPECT_EQ(unreadable["fs_shares"], Json::array());
}

TEST_F(NodeStatusTest, AccountsComeFromTheProvider) {
  const auto ctx = ctx_for("");
  set_accounts_provider([] { return Json::array({Json{{"id", "douyin:main"}}}); });
  EXPECT_EQ(build_node_status(ctx)["accounts"], Json::array({Json{{"id", "douyin:main"}}}));
  set_accounts_provider([]() -> Json { throw std::runtime_error("no json"); });
  EXPECT_TRUE(build_node_status(ctx)["accounts"].is_null());
}

class CollectorStatusTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path(); }
  Json status() const { return collector_status(dir_.path().string()); }
  pellix::testing::TempDir dir_;
};

TEST_F(CollectorStatusTest, AbsentFolder) {
  EXPECT_EQ(collector_status(""), (Json{{"present", false}}));
  EXPECT_EQ(collector_status((folder() / "nope").string()), (Json{{"present", false}}));
}

TEST_F(CollectorStatusTest, AgesOfTheStateFiles) {
  write_test_file(folder() / "biz_state.json", "{}");
  shift_mtime(folder() / "biz_state.json", -100);
  write_test_file(folder() / "collector.log", "");
  shift_mtime(folder() / "collector.log", 30);
  const Json got = status();
  EXPECT_EQ(got["present"], true);
  const auto biz = got["biz_state_age_sec"].get<std::int64_t>();
  EXPECT_GE(biz, 100);
  EXPECT_LE(biz, 102);
  EXPECT_TRUE(got["follow_state_age_sec"].is_null());
  ASSERT_TRUE(got.contains("follow_state_age_sec"));
  const auto log = got["collector_log_age_sec"].get<std::int64_t>();
  EXPECT_LE(log, -28);
  EXPECT_FALSE(got.contains("collector_last_line"));
}

TEST_F(CollectorStatusTest, LastLineOfTheLog) {
  const std::string long_line = std::string(50, 'x') + std::string(200, 'y');
  const std::string han_line = std::string(10, 'a') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "行";
    return s;
  }();
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"final line end", "first\nsecond\n", "second"},
      {"no final line end", "first\nsecond", "second"},
      {"crlf", "first\r\nsecond\r\n", "second"},
      {"empty file", "", std::nullopt},
      {"only a line end", "\n", ""},
      {"250 characters", "a\n" + long_line + "\n", std::string(200, 'y')},
      {"last 200 characters counted as characters", han_line, han_line.substr(10)},
      {"not utf-8", "ok\n\xff\xfe\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_test_file(folder() / "collector.log", c.content);
    const Json got = status();
    if (c.want) {
      ASSERT_TRUE(got.contains("collector_last_line"));
      EXPECT_EQ(got["collector_last_line"], *c.want);
    } else {
      EXPECT_FALSE(got.contains("collector_last_line"));
    }
  }
}

TEST_F(CollectorStatusTest, BigLogIsReadFromItsTail) {
  // Bad bytes far before the end, and a tail cut that lands inside a character.
  std::string content = "\xff\xff broken start\n";
  while (content.size() < 200 * 1024) content += "日志行 里有多字节字符\n";
  content += "最后一行";
  write_test_file(folder() / "collector.log", content);
  EXPECT_EQ(status()["collector_last_line"], "最后一行");
}

class NodeStateTest : public ::testing::Test {
 protected:
  void put_state(const std::string& json) { write_test_file(dir_ / "node-state.json", json); }
  pellix::testing::TempDir dir_;
};

TEST_F(NodeStateTest, WriteThenReadBack) {
  write_test_file(dir_ / "home-node.toml", "[server]\nbase_url = \"https://cloud.example/\"\ntoken = \"secret\"\n");
  auto store = make_config_store(dir_ / "home-node.toml");
  ASSERT_TRUE(load_config(*store).ok());
  const NodeCtx ctx{.ulvedi_dir = "", .name = "pc-01", .dir = dir_.path(), .store = store};
  const std::int64_t before = unix_seconds();
  write_node_state(ctx);
  const std::string text = read_file(dir_ / "node-state.json").value();
  const auto parsed = parse_json(text).value();
  const auto ts = parsed["ts"].get<std::int64_t>();
  EXPECT_GE(ts, before);
  EXPECT_EQ(text, R"({"name":"pc-01","server":"https://cloud.example/","ts":)" + std::to_string(ts) +
                      R"(,"version":"0.8.5"})");
  const auto read = read_node_state(dir_.path());
  EXPECT_TRUE(read.online);
  EXPECT_EQ(read.name, "pc-01");
}

TEST_F(NodeStateTest, OnlineWindowAndBadFiles) {
  const std::int64_t now = unix_seconds();
  struct Case {
    const char* name;
    std::string json;
    bool online;
    const char* device;
  };
  const Case cases[] = {
      {"59 s ago", R"({"name":"pc","ts":)" + std::to_string(now - 59) + "}", true, "pc"},
      {"60 s ago", R"({"name":"pc","ts":)" + std::to_string(now - 60) + "}", false, "pc"},
      {"in the future", R"({"name":"pc","ts":)" + std::to_string(now + 3600) + "}", true, "pc"},
      {"ts as a string", R"({"name":"pc","ts":")" + std::to_string(now) + "\"}", false, "pc"},
      {"ts as a fraction", R"({"name":"pc","ts":)" + std::to_string(now) + ".5}", false, "pc"},
      {"ts too large", R"({"name":"pc","ts":18446744073709551615})", false, "pc"},
      {"ts most negative", R"({"ts":-9223372036854775808})", false, ""},
      {"no name", R"({"ts":)" + std::to_string(now) + "}", true, ""},
      {"name not a string", R"({"name":7,"ts":)" + std::to_string(now) + "}", true, ""},
      {"half written", R"({"name":"pc","ts":)", false, ""},
      {"not an object", "[1,2]", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_state(c.json);
    const auto got = read_node_state(dir_.path());
    EXPECT_EQ(got.online, c.online);
    EXPECT_EQ(got.name, c.device);
  }
  fs::remove(dir_ / "node-state.json");
  EXPECT_FALSE(read_node_state(dir_.path()).online);
}

}  // namespace
}  // namespace pellix::node
