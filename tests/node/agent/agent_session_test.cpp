#include "src/node/agent/agent_session.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "src/node/agent/saved_dialogues.hpp"
#include "src/node/agent/task_dialogue.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/agent/session_events.hpp"
#include "tests/node/agent/runner_fixture.hpp"

namespace pellix::node::agent::testing {
namespace {

using Strings = std::vector<std::string>;

Json todo(const std::string& status) {
  return Json{{"items", Json::array({Json{{"text", "写说明"}, {"status", status}}})}};
}

Json saved_file(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return Json();
  return parse_json(*text).value_or(Json());
}

TEST_F(RunnerFixture, HappyPathRunsToolAsksAndEndsDone) {
  reply("先列计划" + tool_call("todo", todo("doing")) +
        tool_call("write_file", Json{{"path", "notes.md"}, {"text", "说明"}}));
  reply("问一下" + tool_call("ask_user", Json{{"question", "用哪个格式？"}, {"options", {"docx", "pdf"}}}));
  reply(tool_call("todo", todo("done")));
  reply("写好了 notes.md。\n【已解决】");
  task("t-start", "agent_start",
       Json{{"session_id", "s-happy"}, {"share", "work"}, {"path", "proj"}, {"inputs", Json::array({"写一份说明 notes.md"})}});
  wait_notes(1);
  EXPECT_EQ(list_running_sessions(), Strings{"s-happy"});
  task("t-in", "agent_input", Json{{"session_id", "s-happy"}, {"text", " pdf "}});
  EXPECT_EQ(report_of("t-in"), (Json{{"device", "test-node"}, {"status", "done"}, {"result", {{"delivered", true}}}}));

  const Json done = report_of("t-start");
  EXPECT_EQ(dump_json(done),
            R"({"device":"test-node","result":{"conclusive":true,"land":null,"landed":true,"tokens":40,"tools":3,"verify":[]},"status":"done"})");
  EXPECT_EQ(kinds("s-happy"), (Strings{"task_state", "task_message", "task_plan", "task_progress", "task_tool",
                                       "task_message", "task_ask", "task_plan", "task_progress", "task_message",
                                       "task_state"}));
  EXPECT_EQ(dump_json(events_of("s-happy", "task_state").front()),
            R"({"data":{"to":"running"},"kind":"task_state","text":""})");
  EXPECT_EQ(dump_json(events_of("s-happy", "task_state").back()),
            R"({"data":{"conclusive":true,"land":null,"landed":true,"to":"done","tools":3,"verify":[]},"kind":"task_state","text":""})");
  EXPECT_EQ(dump_json(events_of("s-happy", "task_ask").at(0)),
            R"({"data":{"options":["docx","pdf"],"proposal":false},"kind":"task_ask","text":"用哪个格式？"})");
  EXPECT_EQ(events_of("s-happy", "task_tool").at(0)["data"]["tool"], "write_file");
  EXPECT_EQ(notes_, Strings{"Yelva有问题问你|用哪个格式？"});
  EXPECT_TRUE(fs::exists(tmp_ / "share" / "notes.md"));  // file tools work from the share root

  // The reply reached the model trimmed, after the question.
  const auto turns = requests();
  ASSERT_EQ(turns.size(), 4u);
  EXPECT_NE(dump_json(turns[2]).find("pdf"), std::string::npos);
  EXPECT_EQ(dump_json(turns[2]).find(" pdf "), std::string::npos);

  pool_.join();  // the log line follows the report
  EXPECT_EQ(log_lines("s-happy").front(), "任务对话开跑 s-happy（work/proj）");
  EXPECT_EQ(log_lines("s-happy").back(), "任务对话完成 s-happy（40 tokens）");
  EXPECT_EQ(log_lines("任务对话 s-happy 工具: 写入 notes.md").size(), 1u);
  EXPECT_EQ(log_lines("任务对话 s-happy 云端一轮完成（").size(), 4u);

  const Json saved = saved_file(sessions_dir() / "s-happy.json");
  EXPECT_EQ(saved["share"], "work");
  EXPECT_EQ(saved["path"], "proj");
  ASSERT_TRUE(saved["messages"].is_array());
  EXPECT_EQ(saved["messages"][0]["text"], "写一份说明 notes.md");
  EXPECT_FALSE(fs::exists(sessions_dir() / "s-happy.json.tmp"));

  auto audit = read_file(sessions_dir() / "s-happy-audit.jsonl");
  ASSERT_TRUE(audit.ok());
  EXPECT_EQ(std::count(audit->begin(), audit->end(), '\n'), 1);
  const Json line = parse_json(audit->substr(0, audit->find('\n'))).value_or(Json());
  EXPECT_EQ(line["tool"], "write_file");
  EXPECT_EQ(line["ok"], true);
  EXPECT_EQ(line["args"], R"({"path":"notes.md","text":"说明"})");

  EXPECT_TRUE(list_running_sessions().empty());
  EXPECT_EQ(closed_browsers_, Strings{"s-happy"});
}

// Renames onto the saved dialogue, counted by inotify on the sessions folder
// (the move-from events keep the kernel from merging two renames into one).
class SaveCounter {
 public:
  SaveCounter(const fs::path& dir, std::string file) : file_(std::move(file)) {
    fs::create_directories(dir);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~SaveCounter() { ::close(fd_); }
  std::size_t saves() {
    alignas(inotify_event) char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        if ((ev->mask & IN_MOVED_TO) && ev->len > 0 && file_ == ev->name) ++saves_;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return saves_;
  }

 private:
  std::string file_;
  int fd_ = -1;
  std::size_t saves_ = 0;
};

TEST_F(RunnerFixture, AStepOfThousandsOfCheckpointsSavesTheDialogueOnce) {
  SaveCounter counter(sessions_dir(), "s-flood.json");
  std::string flood = "先交底";
  for (int i = 0; i < 3000; ++i) flood += tool_call("report", Json{{"text", "进展 " + std::to_string(i)}});
  reply(flood);
  task("t-flood", "agent_start", Json{{"session_id", "s-flood"}, {"share", "work"}, {"inputs", Json::array({"整理"})}});
  wait_turns(2);
  // The start's save, then one for the step that took the 3000 calls.
  EXPECT_EQ(counter.saves(), 2u);
  const Json saved = saved_file(sessions_dir() / "s-flood.json");
  ASSERT_TRUE(saved["messages"].is_array());
  std::size_t reports = 0;
  for (const Json& m : saved["messages"]) reports += m.value("text", "").rfind("[工具结果] report(", 0) == 0 ? 1 : 0;
  EXPECT_GT(reports, 300u);  // the save holds the step's final ledger
}

TEST_F(RunnerFixture, StopWhileWaitingForTheUser) {
  reply(tool_call("ask_user", Json{{"question", "继续吗？"}}), 7);
  task("t1", "agent_start", Json{{"session_id", "s-stop"}, {"share", "work"}, {"inputs", Json::array({"问我"})}});
  wait_notes(1);
  task("t-stop", "agent_stop", Json{{"session_id", "s-stop"}});
  EXPECT_EQ(report_of("t-stop")["result"], (Json{{"stopped", true}}));
  EXPECT_EQ(report_of("t1"), (Json{{"device", "test-node"}, {"status", "done"}, {"result", {{"stopped", true}, {"tokens", 7}}}}));
  EXPECT_EQ(kinds("s-stop"), (Strings{"task_state", "task_ask", "task_state"}));
  EXPECT_EQ(events_of("s-stop", "task_state").back()["data"], (Json{{"to", "stopped"}}));
  EXPECT_EQ(log_lines("s-stop").front(), "任务对话开跑 s-stop（work/）");
  EXPECT_EQ(log_lines("任务对话 s-stop 收到停止").size(), 1u);
  EXPECT_TRUE(fs::exists(sessions_dir() / "s-stop.json"));
  EXPECT_TRUE(list_running_sessions().empty());

  // Later stops and inputs for the ended id change nothing but are answered.
  task("t-stop2", "agent_stop", Json{{"session_id", "s-stop"}});
  EXPECT_EQ(report_of("t-stop2")["result"], (Json{{"stopped", true}}));
  EXPECT_EQ(log_lines("任务对话 s-stop 收到停止").size(), 1u);
  pool_.join();
  EXPECT_EQ(log_lines("s-stop").back(), "任务对话停止 s-stop（7 tokens）");
}

TEST_F(RunnerFixture, ACrashOfTheRunIsReportedAndReleasesEverything) {
  turn([](LlmTurnRequest) -> Task<LlmTurnResult> {
    throw std::runtime_error("boom");
    co_return LlmTurnResult::stopped();
  });
  task("t-crash", "agent_start", Json{{"session_id", "s-crash"}, {"share", "work"}, {"inputs", Json::array({"跑"})}});
  EXPECT_EQ(report_of("t-crash"),
            (Json{{"device", "test-node"}, {"status", "failed"}, {"error", "执行位这一轮崩了（boom）"}}));
  EXPECT_EQ(kinds("s-crash"), (Strings{"task_state", "task_failed", "task_state"}));
  EXPECT_EQ(dump_json(events_of("s-crash", "task_failed").at(0)),
            R"({"data":{"error":"执行位这一轮崩了（boom）"},"kind":"task_failed","text":"执行位这一轮崩了（boom）"})");
  EXPECT_EQ(events_of("s-crash", "task_state").back()["data"],
            (Json{{"to", "failed"}, {"error", "执行位这一轮崩了（boom）"}}));
  pool_.join();
  EXPECT_EQ(log_lines("s-crash").back(), "任务对话 s-crash 执行轮 panic: boom");
  EXPECT_TRUE(list_running_sessions().empty());
  EXPECT_EQ(closed_browsers_, Strings{"s-crash"});
  EXPECT_EQ(live_progress_beats(), 0);
}

TEST_F(RunnerFixture, AFailedModelTurnEndsTheSessionFailed) {
  turn([](LlmTurnRequest) -> Task<LlmTurnResult> { co_return LlmTurnResult::failed("云端通道已断"); });
  task("t-f", "agent_start", Json{{"session_id", "s-fail"}, {"share", "work"}, {"inputs", Json::array({"跑"})}});
  EXPECT_EQ(report_of("t-f")["error"], "云端通道已断");
  EXPECT_EQ(kinds("s-fail"), (Strings{"task_state", "task_failed", "task_state"}));
  pool_.join();
  EXPECT_EQ(log_lines("s-fail").back(), "任务对话失败 s-fail: 云端通道已断");
  EXPECT_TRUE(list_running_sessions().empty());
}

TEST_F(RunnerFixture, ParkedInputsParkedBrainAndSavedDialogueAreRestored) {
  save_session(ctx_->dir, "s-back", "work", "proj", {Json{{"role", "user"}, {"text", "旧问题"}}});
  task("t-in", "agent_input", Json{{"session_id", "s-back"}, {"text", "后补"}, {"images", {"data:image/png;base64,AA", 3}}});
  EXPECT_EQ(report_of("t-in")["result"], (Json{{"delivered", true}}));
  const Json local{{"source", "local"},
                   {"service", {{"provider_id", "p1"}, {"base_url", "http://127.0.0.1:9"}, {"model_id", "m1"}}}};
  task("t-brain", "agent_brain", Json{{"session_id", "s-back"}, {"brain", local}});
  EXPECT_EQ(report_of("t-brain")["result"], (Json{{"delivered", true}}));
  EXPECT_TRUE(log_lines("任务对话 s-back 换大脑").empty());

  // The start's own brain is the cloud; the parked one wins. The model waits for the stop.
  task("t-start", "agent_start",
       Json{{"session_id", "s-back"}, {"share", "work"}, {"path", "proj"}, {"inputs", Json::array({"新问题"})}});
  wait_turns(1);
  const Json restarted = saved_file(sessions_dir() / "s-back.json");
  ASSERT_EQ(restarted["messages"].size(), 3u);
  EXPECT_EQ(restarted["messages"][0]["text"], "旧问题");
  EXPECT_EQ(restarted["messages"][1], (Json{{"role", "user"}, {"text", "新问题"}}));
  EXPECT_EQ(restarted["messages"][2],
            (Json{{"role", "user"}, {"text", "后补"}, {"images", {"data:image/png;base64,AA"}}}));
  const std::string first_turn = dump_json(requests().at(0));
  EXPECT_LT(first_turn.find("旧问题"), first_turn.find("新问题"));
  EXPECT_LT(first_turn.find("新问题"), first_turn.find("后补"));
  {
    std::lock_guard lk(mu_);
    ASSERT_TRUE(brains_.at(0).has_value());
    EXPECT_EQ(describe_brain(brains_[0]), "p1@m1");
  }
  EXPECT_EQ(log_lines("任务对话 s-back 本地线上下文大窗口档（水位 90000 字，压透频率降数量级）").size(), 1u);

  // A registered session gets its new brain logged.
  task("t-brain2", "agent_brain", Json{{"session_id", "s-back"}, {"brain", {{"source", "cloud"}}}});
  EXPECT_EQ(report_of("t-brain2")["result"], (Json{{"delivered", true}}));
  EXPECT_EQ(log_lines("任务对话 s-back 换大脑 → 云端模型（下一轮起生效）").size(), 1u);
  task("t-stop", "agent_stop", Json{{"session_id", "s-back"}});
  EXPECT_EQ(report_of("t-start")["result"]["stopped"], true);
}

TEST_F(RunnerFixture, ASecondStartOwnsTheIdUntilItEnds) {
  auto release = std::make_shared<Doorbell>(pool_.get_executor());
  turn([release](LlmTurnRequest) -> Task<LlmTurnResult> {
    co_await release->wait();
    co_return LlmTurnResult::failed("第一轮失败");
  });
  task("t-a", "agent_start", Json{{"session_id", "s-dup"}, {"share", "work"}, {"inputs", Json::array({"一"})}});
  wait_turns(1);
  const RunningSessionPtr first = find_session("s-dup");
  task("t-b", "agent_start", Json{{"session_id", "s-dup"}, {"share", "work"}, {"inputs", Json::array({"二"})}});
  wait_turns(2);
  const RunningSessionPtr second = find_session("s-dup");
  EXPECT_NE(first, second);
  release->ring();
  EXPECT_EQ(report_of("t-a")["error"], "第一轮失败");
  // The first run's end left the second one registered and reachable.
  EXPECT_EQ(find_session("s-dup"), second);
  task("t-stop", "agent_stop", Json{{"session_id", "s-dup"}});
  EXPECT_EQ(report_of("t-b")["result"]["stopped"], true);
  EXPECT_TRUE(list_running_sessions().empty());
}

TEST_F(RunnerFixture, ModelThatKeepsFlaggingTheBudgetEndsTheRun) {
  for (int i = 0; i < 20; ++i) reply("还在想" + tool_call("read_file", Json{{"path", "x"}}), 10, true);
  task("t-b", "agent_start", Json{{"session_id", "s-budget"}, {"share", "work"}, {"inputs", Json::array({"看看"})}});
  // The engine answers each such reply with another closing turn.
  const Json r = report_of("t-b");
  EXPECT_EQ(r["error"], "模型连续 8 轮都报额度用尽，这次任务只好收了");
  EXPECT_EQ(requests().size(), 8u);
  EXPECT_EQ(kinds("s-budget").back(), "task_state");
  EXPECT_TRUE(list_running_sessions().empty());
}

TEST_F(RunnerFixture, IntakeAnswersWithoutARun) {
  struct Case {
    const char* name;
    std::string type;
    Json payload;
    Json report;
  };
  const Json done_stopped{{"device", "test-node"}, {"status", "done"}, {"result", {{"stopped", true}}}};
  const Json skipped{{"device", "test-node"}, {"status", "done"}, {"result", {{"skipped", true}}}};
  const Json delivered{{"device", "test-node"}, {"status", "done"}, {"result", {{"delivered", true}}}};
  const Json bad_id{{"device", "test-node"}, {"status", "failed"}, {"error", "会话 id 不合法"}};
  const Case cases[] = {
      {"stop unknown id", "agent_stop", Json{{"session_id", "nobody"}}, done_stopped},
      {"stop without id", "agent_stop", Json::object(), done_stopped},
      {"input as bare string", "agent_input", Json("hello"), skipped},
      {"input with empty id", "agent_input", Json{{"session_id", ""}, {"text", "x"}}, skipped},
      {"input with nothing", "agent_input", Json{{"session_id", "p1"}, {"text", ""}}, skipped},
      {"input images only", "agent_input", Json{{"session_id", "p2"}, {"images", {"u"}}}, delivered},
      {"brain without id", "agent_brain", Json{{"brain", {{"source", "local"}}}},
       Json{{"device", "test-node"}, {"status", "failed"}, {"error", "agent_brain 载荷缺 session_id"}}},
      {"brain session id not a string", "agent_brain", Json{{"session_id", 5}},
       Json{{"device", "test-node"}, {"status", "failed"}, {"error", "agent_brain 载荷缺 session_id"}}},
      {"start without share", "agent_start", Json{{"session_id", "x1"}},
       Json{{"device", "test-node"}, {"status", "failed"}, {"error", "agent_start 载荷缺 session_id/share"}}},
      {"start with empty id", "agent_start", Json{{"session_id", ""}, {"share", "work"}},
       Json{{"device", "test-node"}, {"status", "failed"}, {"error", "agent_start 载荷缺 session_id/share"}}},
      {"start id with a NUL", "agent_start", Json{{"session_id", std::string("a\0b", 3)}, {"share", "work"}}, bad_id},
      {"start id with a line feed", "agent_start", Json{{"session_id", "a\nb"}, {"share", "work"}}, bad_id},
      {"start id with a C1 control", "agent_start", Json{{"session_id", "a\u0085b"}, {"share", "work"}}, bad_id},
      {"input id with a NUL", "agent_input", Json{{"session_id", std::string("p\0", 2)}, {"text", "x"}}, bad_id},
      {"brain id with DEL", "agent_brain", Json{{"session_id", "b\x7f"}}, bad_id},
      {"stop id with a tab", "agent_stop", Json{{"session_id", "s\t"}}, bad_id},
      {"start payload not an object", "agent_start", Json::array({1}),
       Json{{"device", "test-node"}, {"status", "failed"}, {"error", "agent_start 载荷缺 session_id/share"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "t" + std::to_string(n++);
    task(id, c.type, c.payload);
    EXPECT_EQ(report_of(id), c.report);
  }
  task("t-other", "agent_other", Json::object());
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(log_lines("收到停止").empty() || log_lines("nobody").empty());
  EXPECT_EQ(take_parked_inputs("p2"), std::vector<Json>{(Json{{"role", "user"}, {"text", ""}, {"images", {"u"}}})});
  EXPECT_TRUE(list_running_sessions().empty());
  EXPECT_FALSE(fs::exists(ctx_->dir / "agent-sessions" / "a.json"));  // where the NUL id would have cut the name
  EXPECT_TRUE(take_parked_inputs(std::string("p\0", 2)).empty());
}


TEST_F(RunnerFixture, ProjectPathCannotLeadCommandsOutOfTheShare) {
  write_config("full");
  struct Case {
    const char* sid;
    const char* path;
    std::string workdir;
  };
  const Case cases[] = {
      {"s-in", "proj", fs::canonical(tmp_ / "share" / "proj").string()},
      {"s-out", "../..", "<none>"},
      {"s-out2", "../outside", "<none>"},
  };
  auto seen = std::make_shared<std::vector<std::string>>();
  RunnerBackends b;
  auto tb = std::make_shared<tools::ToolBackends>();
  tb->run_cmd = [this, seen](const Json&, std::optional<fs::path> dir) -> Task<exec::ToolOutcome> {
    std::lock_guard lk(mu_);
    seen->push_back(dir ? dir->string() : "<none>");
    co_return exec::ToolOutcome::success(Json{{"code", 0}, {"ok", true}, {"stdout", ""}, {"stderr", ""}});
  };
  b.tools = tb;
  install(std::move(b));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sid);
    reply(tool_call("run_cmd", Json{{"command", "ls"}}));
    const std::string id = "t" + std::to_string(n++);
    task(id, "agent_start", Json{{"session_id", c.sid}, {"share", "work"}, {"path", c.path}, {"inputs", Json::array({"列目录"})}});
    wait_turns(2 * n);  // the call's turn, then the next one that waits for the stop
    task(id + "-stop", "agent_stop", Json{{"session_id", c.sid}});
    EXPECT_EQ(report_of(id)["result"]["stopped"], true);
    std::lock_guard lk(mu_);
    ASSERT_EQ(seen->size(), static_cast<std::size_t>(n));
    EXPECT_EQ(seen->back(), c.workdir);
  }
}

TEST(DialogueSetup, ToolListsByControlMode) {
  const exec::EngineSetup plain = dialogue_engine_setup({}, false, false);
  EXPECT_EQ(plain.known_tools.size(), 10u);
  EXPECT_FALSE(plain.command_tool.has_value());
  EXPECT_EQ(plain.write_tools, Strings{"write_file"});
  EXPECT_TRUE(plain.task_lane);
  const exec::EngineSetup full = dialogue_engine_setup({}, true, false);
  EXPECT_EQ(full.known_tools.size(), 20u);
  EXPECT_EQ(full.command_tool, std::optional<std::string>("run_cmd"));
  EXPECT_EQ(full.outward_tools.size(), 9u);
  EXPECT_EQ(full.write_tools, (Strings{"write_file", "run_cmd"}));
  for (const auto* list : {&full.known_tools, &full.outward_tools, &full.write_tools}) {
    EXPECT_EQ(std::count(list->begin(), list->end(), "browser.close"), 0);
  }
  EXPECT_FALSE(dialogue_engine_setup({}, false, true).task_lane);
}

TEST_F(RunnerFixture, ChatLaneIgnoresFullControl) {
  write_config("full");
  reply("你好。【进行中】");
  task("t-chat", "agent_start",
       Json{{"session_id", "s-chat"}, {"share", "work"}, {"kind", "chat"}, {"inputs", Json::array({"聊聊"})}});
  EXPECT_EQ(report_of("t-chat")["status"], "done");
  EXPECT_EQ(kinds("s-chat"), (Strings{"task_state", "task_message", "task_state"}));
}

TEST_F(RunnerFixture, InstalledNodeHooksReachTheRunner) {
  install_agent_services();
  auto hooks = node_services();
  task("t-park", "agent_input", Json{{"session_id", "s-hook"}, {"text", "早到"}});
  (void)report_of("t-park");
  hooks->handle_agent_task(ctx_, FrameSender(uplink_q_), "t-hook", "agent_start",
                           Json{{"session_id", "s-hook"}, {"share", "work"}}, pool_.get_executor());
  wait_turns(1);
  EXPECT_EQ(hooks->list_running_sessions(), Strings{"s-hook"});
  EXPECT_NE(dump_json(requests().at(0)).find("早到"), std::string::npos);
  hooks->handle_agent_task(ctx_, FrameSender(uplink_q_), "t-hook-stop", "agent_stop", Json{{"session_id", "s-hook"}},
                           pool_.get_executor());
  EXPECT_EQ(report_of("t-hook")["result"]["stopped"], true);
  install_node_services({});
}

}  // namespace
}  // namespace pellix::node::agent::testing
