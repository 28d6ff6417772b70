#include "exec-core/src/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/exec-core/engine_scenario.hpp"

namespace pellix::exec {
namespace {

Json user(const std::string& text) { return Json{{"role", "user"}, {"text", text}}; }
Json assistant(const std::string& text) { return Json{{"role", "assistant"}, {"text", text}}; }

Engine from(std::vector<Json> inputs) {
  EngineSetup setup;
  setup.inputs = std::move(inputs);
  return engine_new(std::move(setup));
}

TEST(EngineNew, EmptyInputsGiveEmptyTaskAndDefaults) {
  const Engine e = from({});
  EXPECT_EQ(e.task_title, "");
  EXPECT_TRUE(e.ledger.empty());
  EXPECT_FALSE(e.risky_task);
  EXPECT_EQ(e.asks_used, 0u);
  EXPECT_EQ(e.plan_trips, 0u);
  EXPECT_FALSE(e.plan_approved);
  EXPECT_EQ(e.check_pending, kNoCheckPending);
  EXPECT_EQ(e.ctx_high, 30000u);
  EXPECT_EQ(e.ctx_target, 21000u);
  EXPECT_EQ(e.ctx_hold_max, 36000u);
  EXPECT_EQ(e.ctx_slack, 15000u);
  EXPECT_EQ(e.start_gate_chars, 200u);
  EXPECT_EQ(e.phase, kPhaseWorking);
}

struct RestoreCase {
  std::string label;
  std::vector<Json> inputs;
  std::uint32_t asks;
  std::uint32_t trips;
  bool approved;
};

TEST(EngineNew, RestoresCountersFromASavedDialogue) {
  const std::vector<RestoreCase> cases = {
      {"five answers cap at three",
       {user("[用户答复] a"), user("[用户答复] b"), user("[用户答复] c"), user("[用户答复] d"), user("[用户答复] e")}, 3, 0,
       false},
      {"approval behind two reply prefixes", {user("[用户批复] [用户批复] 批准")}, 0, 1, true},
      {"approval with blanks around it", {user("[用户批复]  批准 \n")}, 0, 1, true},
      {"other answer is a trip, not an approval", {user("[用户批复] 改成分两步"), user("[用户批复] 再改")}, 0, 2, false},
      {"bare approval", {user("批准")}, 0, 0, true},
      {"approval inside a longer text does not count", {user("[用户批复] 批准吧")}, 0, 1, false},
      {"prefix without its blank is no trip", {user("[用户批复]批准")}, 0, 0, false},
      {"the model's own approval never counts", {assistant("批准"), assistant("[用户批复] 批准")}, 0, 1, false},
      {"a missing role reads as user", {Json{{"text", "[用户批复] 批准"}}}, 0, 1, true},
      {"non-text texts are passed over", {Json{{"role", "user"}, {"text", 5}}}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Engine e = from(c.inputs);
    EXPECT_EQ(e.asks_used, c.asks);
    EXPECT_EQ(e.plan_trips, c.trips);
    EXPECT_EQ(e.plan_approved, c.approved);
  }
}

TEST(EngineNew, TaskTextSkipsRemindersToolResultsAndOtherRoles) {
  const std::string task = "  部署新版本到服务器 \r\n第二行";
  const Engine e = from({assistant("先说一句"), user(""), user("[系统提醒] 注意"), user("[工具结果] x() 执行成功。\n1"),
                         Json{{"text", "no role"}}, user(task), user("later")});
  EXPECT_EQ(task_text_of(e.ledger), task);
  EXPECT_EQ(e.task_title, "部署新版本到服务器");
  EXPECT_TRUE(e.risky_task);  // "部署"
  EXPECT_EQ(e.ledger.size(), 7u);
}

TEST(EngineNew, TitleIsCutToSixtyCharacters) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "字";
  EXPECT_EQ(from({user(sixty + "\n更多")}).task_title, sixty);
  EXPECT_EQ(from({user(sixty + "多")}).task_title, sixty + "…（已截断）");
}

TEST(EngineNew, CopiesTheSetup) {
  EngineSetup setup;
  setup.write_tools = {"write_file", "run_cmd"};
  setup.outward_tools = {"web_fetch"};
  setup.known_tools = {"read_file"};
  setup.command_tool = "run_cmd";
  setup.budget_limit = 10;
  setup.budget_step = 5;
  setup.budget_carried = 2;
  setup.task_lane = false;
  setup.full_control = true;
  const Engine e = engine_new(setup);
  EXPECT_EQ(e.write_tools, setup.write_tools);
  EXPECT_EQ(e.outward_tools, setup.outward_tools);
  EXPECT_EQ(e.known_tools, setup.known_tools);
  EXPECT_EQ(e.command_tool, "run_cmd");
  EXPECT_EQ(e.budget_limit, 10u);
  EXPECT_EQ(e.budget_step, 5u);
  EXPECT_EQ(e.budget_carried, 2u);
  EXPECT_FALSE(e.task_lane);
  EXPECT_TRUE(e.full_control);
  EXPECT_FALSE(e.chat_lane);
}

TEST(EngineEntryOperations, HabitsPushedMessagesAndEvents) {
  Engine e = from({user("任务")});
  engine_set_habits(e, {HabitSpec{"a", Json::object()}, HabitSpec{"b", Json::object()}});
  engine_set_habits(e, {HabitSpec{"c", Json{{"k", 1}}}});
  ASSERT_EQ(e.habits.size(), 1u);
  EXPECT_EQ(e.habits.front().kind, "c");

  engine_push_messages(e, {user("追问一"), Json{{"role", "user"}, {"text", "追问二"}, {"extra", true}}});
  ASSERT_EQ(e.ledger.size(), 3u);
  EXPECT_EQ(e.ledger[2]["extra"], true);
  EXPECT_TRUE(e.events.empty());

  e.events.emplace_back(event::Log{"x"});
  e.events.emplace_back(event::Checkpoint{});
  const auto taken = take_events(e);
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(e.events.empty());
}

TEST(ProgressSnapshot, CountsTheChecklist) {
  Engine e = from({});
  e.actions = 7;
  e.tokens_used = 1234;
  EXPECT_EQ(dump_json(progress_snapshot(e)), R"({"actions":7,"todo_done":0,"todo_total":0,"tokens":1234})");
  e.checklist = std::vector<ChecklistItem>{{"读代码", "done", {}}, {"改代码", "doing", {}}, {"测试", "doing", {}},
                                           {"验收", "pending", {}}};
  EXPECT_EQ(dump_json(progress_snapshot(e)),
            R"({"actions":7,"doing":"改代码","todo_done":1,"todo_total":4,"tokens":1234})");
}


// A dialogue paused mid-task and resumed as a later task of the session: the
// saved ledger (through its file form) plus the user's new message.
class ResumedDialogue : public testing::EngineScenario {
 protected:
  void resume(const std::string& message, bool full_control = false) {
    auto saved = parse_json(dump_json(Json(engine.ledger)));
    ASSERT_TRUE(saved.ok());
    EngineSetup setup = testing::runner_setup("", full_control);
    setup.inputs = saved->get<std::vector<Json>>();
    setup.inputs.push_back(Json{{"role", "user"}, {"text", message}});
    start(std::move(setup));
    begin();
  }
  void write_code() {
    reply("写" + testing::call_text("write_file", Json{{"path", "src/main.rs"}, {"text", "fn main() {}"}}));
    ASSERT_TRUE(is<directive::RunTool>());
    tool_ok(Json("已写入"));
    ASSERT_TRUE(is<directive::RunChecks>());  // the quick check
    checks_done({});
    ASSERT_TRUE(is<directive::CallModel>());
  }
};

TEST_F(ResumedDialogue, EarlierChangesStillRunTheChecksAndTheGitProbe) {
  start(testing::runner_setup("写个程序", false));
  to_first_turn();
  write_code();
  resume("继续");
  EXPECT_TRUE(engine.made_changes);
  ASSERT_TRUE(is<directive::CallModel>());
  for (const Json& message : as<directive::CallModel>().view) {
    EXPECT_FALSE(message.contains("chg") || message.contains("list")) << dump_json(message);  // bookkeeping only
  }
  reply("写完了\n【已解决】");
  ASSERT_TRUE(is<directive::RunChecks>());
  EXPECT_EQ(as<directive::RunChecks>().level, kLevelAcceptance);
  checks_done({testing::check("构建", true)});
  ASSERT_TRUE(is<directive::ProbeGit>());
  git({"未提交的改动"}, 1);
  EXPECT_TRUE(is<directive::CallModel>());  // sent back to land the change
}

TEST_F(ResumedDialogue, FailedAndDocumentWritesAreNoChanges) {
  start(testing::runner_setup("写文档", false));
  to_first_turn();
  reply(testing::call_text("write_file", Json{{"path", "src/main.rs"}, {"text", "x"}}));
  tool_fail("磁盘满了");
  checks_done({});
  reply(testing::call_text("write_file", Json{{"path", "docs/说明.MD"}, {"text", "x"}}));
  tool_ok(Json("已写入"));
  resume("继续");
  EXPECT_FALSE(engine.made_changes);
}

TEST_F(ResumedDialogue, APinnedChecklistPassesTheStartGate) {
  start(testing::runner_setup(testing::kLongTask, false));
  to_first_turn();
  set_checklist({{"done", "读接口"}, {"doing", "改 api.ts"}, {"pending", "验收"}}, Json::array({nullptr, nullptr, "npm test"}));
  ASSERT_TRUE(is<directive::CallModel>());
  resume("继续");
  ASSERT_TRUE(engine.checklist.has_value());
  for (const Json& message : as<directive::CallModel>().view) EXPECT_FALSE(message.contains("list"));
  EXPECT_EQ(engine.checklist->size(), 3u);
  EXPECT_EQ((*engine.checklist)[1].status, "doing");
  EXPECT_EQ((*engine.checklist)[2].check, "npm test");
  reply(testing::call_text("read_file", Json{{"path", "api.ts"}}));
  EXPECT_TRUE(is<directive::RunTool>());
  EXPECT_EQ(engine.start_gate_count, 0u);
}

// A task that closed conclusively and landed is over: the next task of the
// session starts afresh. One left in progress is resumed with its changes.
TEST_F(ResumedDialogue, AConcludedTaskIsNotCarriedIntoTheNext) {
  start(testing::runner_setup("写个程序", false));
  to_first_turn();
  set_checklist({{"done", "写 main.rs"}});
  write_code();
  reply("写完了\n【已解决】");
  ASSERT_TRUE(is<directive::RunChecks>());
  checks_done({testing::check("构建", true)});
  ASSERT_TRUE(is<directive::ProbeGit>());
  git({});
  ASSERT_TRUE(is<directive::Finish>());
  resume("再加个功能");
  EXPECT_FALSE(engine.made_changes);
  EXPECT_FALSE(engine.checklist.has_value());
  for (const Json& message : as<directive::CallModel>().view) EXPECT_FALSE(message.contains("closed"));

  write_code();
  reply("还差测试没跑\n【进行中】");
  ASSERT_TRUE(is<directive::Finish>());
  EXPECT_FALSE(std::get<TaskDone>(as<directive::Finish>().outcome).conclusive);
  resume("继续");
  EXPECT_TRUE(engine.made_changes);
}

}  // namespace
}  // namespace pellix::exec
