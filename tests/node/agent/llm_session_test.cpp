// The real model turn inside a whole session: the runner's dialogue with the
// cloud relay behind a fake agent-session server.
#include "src/node/agent/llm_setup.hpp"

#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_turn.hpp"
#include "tests/node/agent/llm_fixture.hpp"
#include "tests/node/agent/runner_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::agent::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

class LlmSessionTest : public RunnerFixture {
 protected:
  // Puts the relay in front of the runner fixture's setup. The old config text is read first and
  // written back after the new [server] section, so the settings the base fixture made stay in
  // force next to the relay address and token.
  void SetUp() override {
    RunnerFixture::SetUp();
    reset_relay_tables_for_test();
    // The node's configuration now names the relay.
    const auto path = ctx_->store->path();
    auto text = read_file(path);
    ASSERT_TRUE(text.ok());
    pellix::testing::write_test_file(path, "[server]\nbase_url = \"" + relay_.url() + "\"\ntoken = \"tok-9\"\n" + *text);
    ASSERT_TRUE(pellix::testing::shift_test_mtime(path, 7));
    ASSERT_TRUE(load_config(*ctx_->store).ok());
    // The runner's own backends, with the real model turn in place of the script.
    RunnerBackends b = *runner_backends();
    // Sets just the timings. No stub round is put in here, so the turn does its own dialogue with
    // the relay named in the config, while the other runner backends stay as copied.
    LlmTurnDeps deps;
    deps.timings = fast_timings();
    b.run_llm_turn = make_run_llm_turn(std::move(deps));
    install_runner_backends(std::move(b));
  }
  void TearDown() override {
    RunnerFixture::TearDown();
    reset_relay_tables_for_test();
  }
  FakeOrigin relay_;
};

// The handler routes the llm_err frame before it returns the 200, so the turn must have its
// mailbox registered under the request id before it posts. A request without token tok-9 gets a
// 401 and no frame, which would change the error text checked below.
TEST_F(LlmSessionTest, BudgetExceededFailsTheDialogueWithItsText) {
  relay_.on("/node/llm", [](const net::ServerRequest& req) {
    if (auto* t = net::find_header(req.headers, "X-Node-Token"); !t || *t != "tok-9") return FakeReply{401};
    const std::string id = Json::parse(req.body)["llm_req"]["id"];
    route_llm_frame(Json{{"llm_err", {{"id", id}, {"error", "budget_exceeded：本月模型额度已用完"}}}});
    return FakeReply{200};
  });
  task("t-b", "agent_start", Json{{"session_id", "s-budget"}, {"share", "work"}, {"inputs", Json::array({"跑"})}});
  const Json report = report_of("t-b");
  EXPECT_EQ(report["status"], "failed");
  EXPECT_EQ(report["error"], "budget_exceeded：本月模型额度已用完");
  EXPECT_EQ(relay_.requests().size(), 1u) << "no retry after budget_exceeded";
  const Json req = Json::parse(relay_.requests().at(0).body)["llm_req"];
  EXPECT_EQ(req["session_id"], "s-budget");
  EXPECT_TRUE(req["system"].is_string());
  EXPECT_TRUE(req["messages"].is_array());
}

TEST_F(LlmSessionTest, DefaultSlotIsTheRealTurn) {
  // Without an installed model turn the runner uses the real one.
  install_runner_backends({});
  EXPECT_TRUE(static_cast<bool>(runner_backends()->run_llm_turn));
  install_agent_services();
  // A mailbox stops waiting once an llm_done frame with its own id is routed to it. The ws-9-9
  // mailbox below gives the bulk failure something to clear, so a count of 0 means more than an
  // empty table.
  auto box = register_mailbox("lm-9-9", pool_.get_executor());
  node_services()->route_llm_frame(Json{{"llm_done", {{"id", "lm-9-9"}}}});
  EXPECT_FALSE(mailbox_waiting("lm-9-9")) << "the link's hook reaches the mailbox table";
  auto search = register_mailbox("ws-9-9", pool_.get_executor());
  node_services()->fail_pending_mailboxes("云端通道闪断，重连后自动重试");
  EXPECT_EQ(mailbox_count(), 0u);
  node_services()->publish_link_state(true);
  EXPECT_TRUE(subscribe_link_watch().up);
  // Puts empty hooks back, because the installed ones are reached through a global accessor and
  // would stay in place for later tests.
  install_node_services({});
}

}  // namespace
}  // namespace pellix::node::agent::testing
