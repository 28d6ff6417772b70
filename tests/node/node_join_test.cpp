#include "src/node/cloud/node_join.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "src/base/files.hpp"
#include "src/node/cloud/daemon.hpp"
#include "src/node/config_toml.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/scoped_env.hpp"

namespace pellix::node::testing {
namespace {

using pellix::testing::FakeAgentServer;
using pellix::testing::FakeReply;

class NodeJoinTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    env.unset("HOME_NODE_CONFIG").set("HOME_NODE_NAME", "pc-join");
    server.set_script([](const std::string& text) {
      return text.starts_with(R"({"auth":)") ? std::vector<std::string>{R"({"ready":true})"}
                                               : std::vector<std::string>{};
    });
    server.on("/homenode/join", [this](const net::ServerRequest&) {
      std::lock_guard lk(mu);
      return reply;
    });
    options.link = scaled_link_options();
    options.link.timings.heartbeat = 1h;
    options.timings.join_timeout = 3s;
  }
  void TearDown() override {
    stop_node_daemon();
    CloudFixture::TearDown();
  }
  void answer(int status, std::string body) {
    std::lock_guard lk(mu);
    reply.status = status;
    reply.body = std::move(body);
  }
  std::vector<pellix::testing::RecordedRequest> joins() {
    std::vector<pellix::testing::RecordedRequest> out;
    for (auto& r : server.requests()) {
      if (r.path == "/homenode/join") out.push_back(std::move(r));
    }
    return out;
  }
  std::filesystem::path config() const { return dir / "home-node.toml"; }
  void write_config(const std::string& text) { std::ofstream(config()) << text; }

  pellix::testing::ScopedEnv env;
  FakeAgentServer server;
  std::mutex mu;
  FakeReply reply;
  JoinOptions options;
};

TEST_F(NodeJoinTest, PairsSavesRestartsAndTheLinkAuthsWithTheNewToken) {
  answer(200, R"({"ok":true,"token":"  node-tok  "})");
  auto joined = node_join(server.url() + "///", dir.path(), "login-1", options);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_TRUE(*joined);

  const auto reqs = joins();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  ASSERT_NE(net::find_header(reqs[0].headers, "Authorization"), nullptr);
  EXPECT_EQ(*net::find_header(reqs[0].headers, "Authorization"), "Bearer login-1");
  EXPECT_EQ(reqs[0].body, R"({"name":"pc-join"})");

  auto saved = read_config_file(config());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->server.base_url, server.url());
  EXPECT_EQ(saved->server.token, "node-tok");
  EXPECT_EQ(saved->server.name, "pc-join");
  EXPECT_TRUE(log.wait_for("登录即自动加入完成"));

  EXPECT_EQ(node_daemon_state(), DaemonState::Running);
  ASSERT_TRUE(server.wait_for_texts_in(1, 10s));
  EXPECT_EQ(server.texts_in().front(), R"({"auth":{"name":"pc-join","token":"node-tok","version":"0.8.5"}})");
}

TEST_F(NodeJoinTest, AlreadyPairedUnderThisNameSendsNothing) {
  write_config(node_toml({.base_url = "http://x", .token = "t", .name = " pc-join "}));
  auto joined = node_join(server.url(), dir.path(), "login-1", options);
  ASSERT_TRUE(joined.ok());
  EXPECT_FALSE(*joined);
  EXPECT_TRUE(joins().empty());
  EXPECT_EQ(node_daemon_state(), DaemonState::Stopped);
}

TEST_F(NodeJoinTest, RenamedComputerPairsAgain) {
  env.set("HOME_NODE_NAME", "desktop-ab12");
  write_config(node_toml({.base_url = "http://x", .token = "t", .name = "Desktop-AB12"}) +
               "\n[[fs_shares]]\nname = \"docs\"\npath = \"/tmp\"\nmode = \"rw\"\n");
  answer(500, R"({"ok":true,"token":"t2"})");  // the status is not looked at
  auto joined = node_join(server.url(), dir.path(), "L", options);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_TRUE(*joined);
  EXPECT_TRUE(log.wait_for("本机机器名变了（Desktop-AB12 → desktop-ab12），重新签发节点身份"));
  auto saved = read_config_file(config());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->server.token, "t2");
  EXPECT_EQ(saved->server.name, "desktop-ab12");
  ASSERT_EQ(saved->fs_shares.size(), 1u);  // the rest of the file stays
}

TEST_F(NodeJoinTest, FailuresLeaveTheFileAlone) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {"not json", 200, "<html>", "加入回话解析失败"},
      {"empty body", 200, "", "加入回话解析失败"},
      {"ok as text", 200, R"({"ok":"true","token":"t"})", "加入失败"},
      {"no ok", 403, R"({"error":"令牌过期"})", "令牌过期"},
      {"empty error", 200, R"({"ok":false,"error":""})", "加入失败"},
      {"error not text", 200, R"({"ok":false,"error":7})", "加入失败"},
      {"no token", 200, R"({"ok":true})", "加入回话没带 token"},
      {"token not text", 200, R"({"ok":true,"token":5})", "加入回话没带 token"},
      {"blank token", 200, R"({"ok":true,"token":"  "})", "加入回话没带 token"},
      {"array", 200, R"([true])", "加入回话解析失败"},
  };
  const std::string original = node_toml({.base_url = "http://x", .token = "", .name = "pc-join"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(original);
    answer(c.status, c.body);
    auto joined = node_join(server.url(), dir.path(), "L", options);
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), c.expected);
    EXPECT_EQ(*pellix::read_file(config()), original);
  }
  EXPECT_EQ(node_daemon_state(), DaemonState::Stopped);
}

TEST_F(NodeJoinTest, OriginsThatCannotBeAsked) {
  auto slashes = node_join("///", dir.path(), "L", options);
  ASSERT_FALSE(slashes.ok());
  EXPECT_EQ(slashes.error(), "员工服务地址没配（壳 conf moxdal_url）");

  std::uint16_t closed_port = 0;
  {
    FakeAgentServer gone;
    closed_port = gone.port();
  }
  auto unreachable = node_join("http://127.0.0.1:" + std::to_string(closed_port), dir.path(), "L", options);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("加入请求发不出去: ")) << unreachable.error();
  EXPECT_FALSE(std::filesystem::exists(config()));
}

TEST_F(NodeJoinTest, ConcurrentPairingsRunOneAtATime) {
  answer(200, R"({"ok":true,"token":"tok-c"})");
  auto a = std::async(std::launch::async, [&] { return node_join(server.url(), dir.path(), "L1", options); });
  auto b = std::async(std::launch::async, [&] { return node_join(server.url(), dir.path(), "L2", options); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  // The second finds the node paired under this name by the first.
  EXPECT_NE(*ra, *rb);
  EXPECT_EQ(joins().size(), 1u);
  auto saved = read_config_file(config());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->server.token, "tok-c");
}

}  // namespace
}  // namespace pellix::node::testing
