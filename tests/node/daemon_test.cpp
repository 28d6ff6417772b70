#include "src/node/cloud/daemon.hpp"

#include <gtest/gtest.h>

#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"

namespace pellix::node::testing {
namespace {

using pellix::testing::FakeAgentServer;
using pellix::testing::WsRecord;

class DaemonTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    server.set_script([](const std::string& text) {
      return text.starts_with(R"({"auth":)") ? std::vector<std::string>{R"({"ready":true})"}
                                               : std::vector<std::string>{};
    });
    options.timings.heartbeat = 1h;
  }
  void TearDown() override {
    stop_node_daemon();
    CloudFixture::TearDown();
  }
  FakeAgentServer server;
  LinkOptions options = scaled_link_options();
};

TEST_F(DaemonTest, StartDoubleStartAndStop) {
  auto ctx = make_node({.base_url = server.url()});
  EXPECT_EQ(node_daemon_state(), DaemonState::Stopped);
  stop_node_daemon();  // a stopped node: nothing, not even a log line
  EXPECT_FALSE(log.has("节点守护已停"));

  start_node_daemon(ctx, options);
  EXPECT_EQ(node_daemon_state(), DaemonState::Running);
  ASSERT_TRUE(calls->link_states.wait_for(1, 5s));
  EXPECT_EQ(server.texts_in().front(), R"({"auth":{"name":"pc-01","token":"tok-1","version":"0.8.5"}})");

  start_node_daemon(ctx, options);
  ASSERT_TRUE(log.wait_for("守护已在跑，跳过重复起跑"));
  EXPECT_EQ(log.count("守护已在跑，跳过重复起跑"), 1);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(node_daemon_state(), DaemonState::Running);

  stop_node_daemon();
  EXPECT_EQ(node_daemon_state(), DaemonState::Stopped);
  ASSERT_TRUE(log.wait_for("节点守护已停"));
  // The runtime goes down in the background and its link with it.
  EXPECT_TRUE(server.ws_log().wait_until(
      [](const WsRecord& r) { return r.kind == WsRecord::Kind::End || r.kind == WsRecord::Kind::Close; }, 10s));
  stop_node_daemon();
  EXPECT_EQ(log.count("节点守护已停"), 1);

  start_node_daemon(ctx, options);  // a new runtime, a new link
  EXPECT_TRUE(server.ws_log().wait_until([](const WsRecord& r) { return r.connection == 2; }, 10s));
}

// A stopped runtime leaves nothing that believes the link is up: the link is
// published down, relay waiters fail and its sessions are ended.
TEST_F(DaemonTest, StopMarksTheLinkDownAndEndsTheSessions) {
  auto ctx = make_node({.base_url = server.url()});
  start_node_daemon(ctx, options);
  ASSERT_TRUE(calls->link_states.wait_for(1, 5s));
  stop_node_daemon();
  EXPECT_EQ(calls->runtime_ends.load(), 1);  // before stop returns
  ASSERT_TRUE(calls->link_states.wait_for(2, 10s));
  EXPECT_EQ(calls->link_states.all(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(calls->mailbox_failures.wait_for(1, 5s));
  EXPECT_EQ(calls->mailbox_failures.all(), std::vector<std::string>{"云端通道闪断，重连后自动重试"});
}

}  // namespace
}  // namespace pellix::node::testing
