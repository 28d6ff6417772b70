// Faults of the cloud link that only a real server process shows: killed with
// SIGKILL and started again on the same port, frozen with SIGSTOP and thawed,
// and a message over the link's size limit. The node runs as in production
// (its runtime, the agent task runner, the task threads and the real model
// turn), with scaled timings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_turn.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/cloud/daemon.hpp"
#include "src/node/cloud/link_socket.hpp"
#include "src/node/cloud/task_report.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/agent_server_process.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::testing {
namespace {

namespace fs = std::filesystem;
using pellix::testing::AgentServerProcess;

constexpr const char* kNotes = "第一行：链路故障演练";

LinkOptions fault_link_options() {
  LinkOptions o = scaled_link_options();
  o.timings.heartbeat = 100ms;
  o.timings.dead_after = 1s;
  o.timings.connect_timeout = 1s;
  o.timings.report.report_timeout = 1s;
  return o;
}

agent::LlmTimings model_timings() {
  agent::LlmTimings t;
  t.bypass_timeout = 1s;
  t.link_wait = 15s;
  t.relay_first_frame = 15s;
  t.relay_next_frame = 15s;
  t.forward_gap = 1h;
  t.retry_pause_unit = 20ms;
  return t;
}

std::string tool_call(std::string_view tool, const Json& args) {
  return "{\"tool\":" + dump_json(Json(std::string(tool))) + ",\"args\":" + dump_json(args) + "}";
}

std::string task_frame(const std::string& id, const std::string& type, const Json& payload) {
  return dump_json(Json{{"task", {{"id", id}, {"type", type}, {"payload", payload}}}});
}

std::string agent_start(const std::string& id, const std::string& session) {
  return task_frame(id, "agent_start",
                    Json{{"session_id", session}, {"share", "work"}, {"inputs", Json::array({"读一下 notes.md"})}});
}

std::string fs_list(const std::string& id) { return task_frame(id, "fs_list", Json{{"share", "work"}, {"path", ""}}); }

struct SeenReport {
  std::string task_id, status;
  bool operator<(const SeenReport& o) const { return std::tie(task_id, status) < std::tie(o.task_id, o.status); }
};

// The task reports a server received, in order.
std::vector<SeenReport> reports_at(const AgentServerProcess& server) {
  std::vector<SeenReport> out;
  constexpr std::string_view kPrefix = "/node/tasks/";
  for (const Json& r : server.http_requests()) {
    const std::string target = json_string_or(r, "target");
    if (!target.starts_with(kPrefix)) continue;
    const std::string id = target.substr(kPrefix.size(), target.find('/', kPrefix.size()) - kPrefix.size());
    auto body = parse_json(json_string_or(r, "body"));
    out.push_back({id, body.ok() ? json_string_or(*body, "status") : "<not json>"});
  }
  return out;
}

int count_reports(const AgentServerProcess& server, const std::string& id, const std::string& status) {
  int n = 0;
  for (const auto& r : reports_at(server)) n += r.task_id == id && r.status == status;
  return n;
}

bool wait_report(const AgentServerProcess& server, const std::string& id, const std::string& status,
                 std::chrono::milliseconds limit) {
  const std::string target = "/node/tasks/" + id + "/events";
  const std::string part = R"("status":")" + status + "\"";
  return server.wait_for(
      [&](const Json& e) {
        return json_string_or(e, "ev") == "http" && json_string_or(e, "target") == target &&
               json_string_or(e, "body").find(part) != std::string::npos;
      },
      limit);
}

bool wait_http(const AgentServerProcess& server, const std::string& target, std::chrono::milliseconds limit) {
  return server.wait_for(
      [&](const Json& e) { return json_string_or(e, "ev") == "http" && json_string_or(e, "target") == target; },
      limit);
}

// The llm_req body of an event, by the HTTP bypass or by the link; null for other events.
Json model_request(const Json& e) {
  std::string text;
  if (json_string_or(e, "ev") == "http" && json_string_or(e, "target") == "/node/llm") text = json_string_or(e, "body");
  if (json_string_or(e, "ev") == "in") text = json_string_or(e, "text");
  auto frame = parse_json(text);
  if (!frame.ok() || !frame->is_object() || !frame->contains("llm_req")) return nullptr;
  return (*frame)["llm_req"];
}

std::vector<Json> model_requests(const AgentServerProcess& server) {
  std::vector<Json> out;
  for (const Json& e : server.events()) {
    if (Json r = model_request(e); !r.is_null()) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> inventories(const AgentServerProcess& server) {
  std::vector<std::string> out;
  for (const auto& t : server.texts_in()) {
    if (t.starts_with(R"({"session_inventory":)")) out.push_back(t);
  }
  return out;
}

int count_text(const AgentServerProcess& server, const std::string& text) {
  int n = 0;
  for (const auto& t : server.texts_in()) n += t == text;
  return n;
}

// No report reaches the servers twice, over all of them.
void expect_no_report_twice(const std::vector<const AgentServerProcess*>& servers) {
  std::map<SeenReport, int> seen;
  for (const auto* s : servers) {
    for (const auto& r : reports_at(*s)) ++seen[r];
  }
  for (const auto& [r, n] : seen) EXPECT_EQ(n, 1) << r.task_id << " " << r.status;
}

class LinkFaultTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    agent::reset_session_tables_for_test();
    agent::reset_relay_tables_for_test();
    install_node_services({});
    agent::install_agent_services();
    agent::RunnerBackends b;
    agent::LlmTurnDeps deps;
    deps.timings = model_timings();
    b.run_llm_turn = agent::make_run_llm_turn(std::move(deps));
    b.post_report = [t = options.timings.report](const NodeCtxPtr& ctx, std::string id, TaskReport r) {
      spawn_report_thread(ctx, std::move(id), std::move(r), t);
    };
    agent::install_runner_backends(std::move(b));
    fs::create_directories(dir / "work");
    pellix::testing::write_test_file(dir / "work" / "notes.md", kNotes);
  }
  void TearDown() override {
    stop_node_daemon();
    servers.clear();
    agent::install_runner_backends({});
    CloudFixture::TearDown();
  }

  // A server process that answers auth with ready; `script` sets up the rest
  // before it listens on `port` (0: a free one).
  AgentServerProcess& start_server(std::uint16_t port = 0,
                                   const std::function<void(AgentServerProcess&)>& script = {}) {
    auto& s = *servers.emplace_back(std::make_unique<AgentServerProcess>(PELLIX_AGENT_SERVER_BIN));
    EXPECT_TRUE(s.started());
    EXPECT_TRUE(s.reply("auth", {R"({"ready":true})"}));
    if (script) script(s);
    EXPECT_NE(s.listen(port), 0);
    return s;
  }

  void start_node(const AgentServerProcess& server) {
    auto ctx = make_node({.base_url = server.url(),
                          .shares = "\n[[fs_shares]]\nname = \"work\"\npath = \"" + (dir / "work").string() +
                                    "\"\nmode = \"rw\"\n"});
    ASSERT_TRUE(ctx);
    start_node_daemon(ctx, options);
  }

  // A server script: the first model turn gets no answer, `then` adds the later
  // ones, and the final report of `task` is held.
  static std::function<void(AgentServerProcess&)> silent_model_holding(
      const std::string& task, std::function<void(AgentServerProcess&)> then = {}) {
    return [task, then = std::move(then)](AgentServerProcess& s) {
      s.model_silence();
      if (then) then(s);
      s.hold("/node/tasks/" + task + "/", R"("status":"done")");
    };
  }

  // Where the outage tests begin: the node linked to `server`, the dialogue
  // `agent_id` of `session` waiting on its model turn, `task` done.
  void reach_waiting_dialogue_and_held_task(AgentServerProcess& server, const std::string& agent_id,
                                            const std::string& session, const std::string& task) {
    start_node(server);
    ASSERT_TRUE(server.wait_for_text(R"({"session_inventory":)", 10s));
    ASSERT_TRUE(server.push(agent_start(agent_id, session)));
    ASSERT_TRUE(wait_http(server, "/node/llm", 10s));
    ASSERT_TRUE(server.push(fs_list(task)));
    ASSERT_TRUE(wait_report(server, task, "done", 10s));
  }

  LinkOptions options = fault_link_options();
  std::vector<std::unique_ptr<AgentServerProcess>> servers;
};

TEST_F(LinkFaultTest, KilledServerMidDialogueAndTaskThenRestartedOnTheSamePort) {
  // The first server leaves the model turn waiting and holds f1's final report.
  auto& first = start_server(0, silent_model_holding("f1"));
  ASSERT_NO_FATAL_FAILURE(reach_waiting_dialogue_and_held_task(first, "a1", "s-1", "f1"));
  first.kill();

  // The post that fell into the outage is logged once and dropped.
  ASSERT_TRUE(log.wait_for_prefix("回执 f1 发送失败（云端超时收债兜底）: ", 10s));
  auto& second = start_server(first.port(), [](AgentServerProcess& s) {
    s.model_reply("先看看" + tool_call("read_file", Json{{"path", "notes.md"}}));
    s.model_reply("读完了。\n【已解决】");
  });
  ASSERT_EQ(second.port(), first.port());

  ASSERT_TRUE(wait_report(second, "a1", "done", 30s));
  // The program writes what it saw on the link and over HTTP from two threads: wait for the link's side.
  ASSERT_TRUE(second.wait_for_text(R"({"session_inventory":)", 10s));
  EXPECT_EQ(inventories(second).front(), R"({"session_inventory":{"sessions":["s-1"]}})");
  // The dialogue went on where it was: the turn asked again, the tool ran, its result reached the model.
  ASSERT_TRUE(second.wait_for_count([](const Json& e) { return !model_request(e).is_null(); }, 2, 10s));
  const auto turns = model_requests(second);
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0]["session_id"], "s-1");
  EXPECT_NE(dump_json(turns[1]["messages"]).find(kNotes), std::string::npos);
  EXPECT_EQ(count_reports(second, "a1", "done"), 1);
  EXPECT_EQ(count_reports(second, "f1", "running") + count_reports(second, "f1", "done"), 0) << "no retry";
  EXPECT_EQ(log.count_prefix("回执 f1 发送失败（云端超时收债兜底）: "), 1);
  EXPECT_EQ(log.count_prefix("回执 a1 "), 0);
  EXPECT_TRUE(agent::list_running_sessions().empty());
  expect_no_report_twice({&first, &second});

  // The server sends f1 again: acknowledged and run again, each report of that run once.
  ASSERT_TRUE(second.push(fs_list("f1")));
  ASSERT_TRUE(second.wait_for_text(R"({"ack":{"task_id":"f1"}})", 10s));
  ASSERT_TRUE(wait_report(second, "f1", "done", 10s));
  EXPECT_EQ(count_text(second, R"({"ack":{"task_id":"f1"}})"), 1);
  EXPECT_EQ(count_reports(second, "f1", "running"), 1);
  EXPECT_EQ(count_reports(second, "f1", "done"), 1);
  EXPECT_EQ(log.count_prefix("回执 f1 发送失败（云端超时收债兜底）: "), 1);
  // Only tasks the node ran were reported, and the link to the second server never dropped.
  for (const auto& r : reports_at(second)) EXPECT_TRUE(r.task_id == "a1" || r.task_id == "f1") << r.task_id;
  for (const Json& e : second.events()) EXPECT_EQ(e.value("conn", 1), 1) << dump_json(e);
}

TEST_F(LinkFaultTest, FrozenServerEndsTheSessionAsDeadAndTheNodeIsBackAfterThaw) {
  // Model turn: unanswered before the freeze, answered after it (stale bypass requests included).
  auto& server =
      start_server(0, silent_model_holding("f2", [](AgentServerProcess& s) { s.model_reply("好了。\n【已解决】"); }));
  ASSERT_NO_FATAL_FAILURE(reach_waiting_dialogue_and_held_task(server, "a2", "s-2", "f2"));
  server.freeze();

  ASSERT_TRUE(log.wait_for("60s 无任何入站（半开连接），判死重连", 10s));
  ASSERT_TRUE(log.wait_for("连接断开: 半开连接", 5s));
  ASSERT_TRUE(log.wait_for_prefix("回执 f2 发送失败（云端超时收债兜底）: ", 5s));
  ASSERT_TRUE(log.wait_for_prefix("连接断开: 连不上: ", 10s));  // a frozen server takes no new link either
  server.thaw();

  ASSERT_TRUE(wait_report(server, "a2", "done", 30s));
  ASSERT_TRUE(server.wait_for_text(R"({"session_inventory":{"sessions":["s-2"]}})", 10s));
  const auto inv = inventories(server);
  EXPECT_EQ(inv.front(), R"({"session_inventory":{"sessions":[]}})");
  EXPECT_EQ(inv.back(), R"({"session_inventory":{"sessions":["s-2"]}})");
  EXPECT_EQ(count_reports(server, "a2", "done"), 1);
  EXPECT_EQ(count_reports(server, "f2", "running"), 1);
  EXPECT_EQ(count_reports(server, "f2", "done"), 1);  // the held one; never sent again
  EXPECT_EQ(log.count_prefix("回执 f2 发送失败（云端超时收债兜底）: "), 1);
  EXPECT_TRUE(agent::list_running_sessions().empty());
  expect_no_report_twice({&server});
}

TEST_F(LinkFaultTest, MessageOverTheLimitEndsTheSessionAndTheNodeComesBack) {
  // Heartbeats may be in flight when the big message fails the read: the read error must still be the ending.
  options.timings.dead_after = 60s;  // the big message is no inbound event until its last byte
  auto& server = start_server();
  start_node(server);
  int conn = 0;
  ASSERT_TRUE(server.wait_for_text(R"({"session_inventory":)", 10s, &conn));
  const std::size_t limit = LinkSocketOptions{}.max_message_bytes;
  const auto acked_on = [&](const std::string& id, int c) {
    return server.wait_for(
        [&](const Json& e) {
          return json_string_or(e, "ev") == "in" && e.value("conn", 0) == c &&
                 json_string_or(e, "text") == R"({"ack":{"task_id":")" + id + R"("}})";
        },
        60s);  // tens of MiB take a while in a sanitizer build
  };

  // A message at the limit is taken (junk that is not JSON, dropped); the session goes on.
  ASSERT_TRUE(server.push_filled("", limit));
  ASSERT_TRUE(server.push(fs_list("after-limit")));
  ASSERT_TRUE(acked_on("after-limit", conn));
  // One byte more ends the session; the node is back on a new connection.
  ASSERT_TRUE(server.push_filled(R"({"task":{"id":"over","type":"fs_list","payload":")", limit + 1, R"("}})"));
  ASSERT_TRUE(log.wait_for_prefix("连接断开: 收包断: ", 60s));
  ASSERT_TRUE(server.wait_for(
      [&](const Json& e) {
        return json_string_or(e, "ev") == "in" && e.value("conn", 0) > conn &&
               json_string_or(e, "text").starts_with(R"({"session_inventory":)");
      },
      10s));
  for (const auto& t : server.texts_in()) EXPECT_NE(t, R"({"ack":{"task_id":"over"}})");
  EXPECT_EQ(count_reports(server, "over", "running"), 0);
  EXPECT_EQ(log.count_prefix("连接断开: "), 1) << "the one ending, by the read error";
}

}  // namespace
}  // namespace pellix::node::testing
