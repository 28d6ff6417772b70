// A runtime that is stopped while an agent session runs leaves no ghost: the
// next runtime's link lists no dead session in its inventory.
#include <gtest/gtest.h>

#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/cloud/daemon.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"

namespace pellix::node::agent {
namespace {

using namespace std::chrono_literals;
using node::testing::CloudFixture;
using pellix::testing::FakeAgentServer;
using pellix::testing::WsRecord;

class RuntimeStopTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    reset_session_tables_for_test();
    install_agent_services();
    RunnerBackends b;
    // A model that never answers: the run is still in its first turn when the runtime goes.
    b.run_llm_turn = [](LlmTurnRequest) -> Task<LlmTurnResult> {
      co_await boost::asio::steady_timer(co_await boost::asio::this_coro::executor, 1h).async_wait(
          boost::asio::use_awaitable);
      co_return LlmTurnResult::stopped();
    };
    b.post_report = [](const NodeCtxPtr&, std::string, TaskReport) {};
    b.close_session_browser = [this](std::string sid) -> Task<void> {
      closed.add(sid);
      co_return;
    };
    install_runner_backends(std::move(b));
    server.set_script([](const std::string& text) {
      return text.starts_with(R"({"auth":)") ? std::vector<std::string>{R"({"ready":true})"}
                                               : std::vector<std::string>{};
    });
    options.timings.heartbeat = 1h;
  }
  void TearDown() override {
    stop_node_daemon();
    install_runner_backends({});
    reset_session_tables_for_test();
    CloudFixture::TearDown();
  }
  std::vector<std::string> inventories() {
    std::vector<std::string> out;
    for (const auto& t : server.texts_in()) {
      if (t.starts_with(R"({"session_inventory":)")) out.push_back(t);
    }
    return out;
  }

  FakeAgentServer server;
  LinkOptions options = node::testing::scaled_link_options();
  pellix::testing::Recorder<std::string> closed;
};

TEST_F(RuntimeStopTest, StoppedRuntimeLeavesNoSessionForTheNextLink) {
  std::filesystem::create_directories(dir / "work");
  auto ctx = make_node({.base_url = server.url(),
                        .shares = "\n[[fs_shares]]\nname = \"work\"\npath = \"" + (dir / "work").string() +
                                  "\"\nmode = \"rw\"\n"});
  start_node_daemon(ctx, options);
  ASSERT_TRUE(server.wait_for_texts_in(2, 5s));
  server.push(R"({"task":{"id":"t1","type":"agent_start","payload":{"session_id":"s-1","share":"work","path":"",)"
              R"("inputs":["hi"]}}})");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (list_running_sessions().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(list_running_sessions(), std::vector<std::string>{"s-1"});

  stop_node_daemon();
  EXPECT_TRUE(list_running_sessions().empty());
  EXPECT_TRUE(closed.wait_for(1, 5s));
  // Paired again: a new token, a new runtime, a new link.
  auto repaired = make_node({.base_url = server.url(), .token = "tok-2"});
  start_node_daemon(repaired, options);
  ASSERT_TRUE(server.ws_log().wait_until(
      [](const WsRecord& r) { return r.connection == 2 && r.data.starts_with(R"({"session_inventory":)"); }, 10s));
  const auto inv = inventories();
  ASSERT_EQ(inv.size(), 2u);
  EXPECT_EQ(inv[1], R"({"session_inventory":{"sessions":[]}})");
}

}  // namespace
}  // namespace pellix::node::agent
