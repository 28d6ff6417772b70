/*
 * Drives the engine through whole tasks with scripted replies and checks the directive, events,
 * log lines and ledger after each step. The EngineScenario fixture holds the engine and the latest
 * results, so a check on events or logs has to come before the next step. A test starts a task,
 * goes to the first model turn, and then alternates model replies with answers to whatever the
 * engine asked for. CodeTask and RiskyTask do the starting in SetUp, one for a task that goes
 * through checks and landing, the other for one held by the plan gate.
 */
#include "exec-core/src/step.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec-core/src/texts.hpp"
#include "tests/exec-core/engine_scenario.hpp"

namespace pellix::exec {
namespace {

using testing::call_text;
using testing::check;
using testing::EngineScenario;
using testing::kLongTask;
using testing::runner_setup;

// Returns a reference into f when the outcome is Done, so the result is good only as long as f is.
// Otherwise it records a failure and returns an empty outcome, which lets callers read members
// without a null test.
const TaskDone& done_of(const directive::Finish& f) {
  // Static, because the reference returned in the failure case must outlive the call.
  static const TaskDone none{};
  const TaskDone* d = std::get_if<TaskDone>(&f.outcome);
  if (!d) ADD_FAILURE() << "outcome is not Done";
  return d ? *d : none;
}
std::string failed_text(const directive::Finish& f) {
  const TaskFailed* d = std::get_if<TaskFailed>(&f.outcome);
  // The marker makes a comparison with the expected failure text fail readably when the task ended
  // some other way.
  return d ? d->text : std::string("<not failed>");
}

// ---- Lanes and simple tasks ----------------------------------------------

TEST_F(EngineScenario, ChatLaneEndsOnTheFirstTextReply) {
  // The reply carries the in-progress marker, yet in this lane the task still ends as conclusive.
  // The marker is cut from the text shown to the user.
  start(runner_setup("今天天气怎么样", false, true), true);
  to_first_turn();
  reply("我看不到天气，不过可以帮你查。【进行中】");
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(done_of(finish).conclusive);
  EXPECT_TRUE(done_of(finish).landed);
  EXPECT_EQ(done_of(finish).tokens, 10u);
  ASSERT_EQ(of<event::Message>().size(), 1u);
  EXPECT_EQ(of<event::Message>()[0].text, "我看不到天气，不过可以帮你查。");
  EXPECT_EQ(dump_json(of<event::Message>()[0].data), R"({"tokens":10})");
  EXPECT_EQ(engine.phase, kPhaseFinished);
}

TEST_F(EngineScenario, ShortReadOnlyTaskRunsOneToolAndConcludes) {
  start(runner_setup("看看 a.txt 里写了什么", false));
  to_first_turn();
  reply("我先读一下文件" + call_text("read_file", Json{{"path", "a.txt"}}));
  EXPECT_EQ(as<directive::RunTool>().call.name, "read_file");
  // The prose in front of the call is shown to the user without the call's JSON.
  EXPECT_EQ(messages(), std::vector<std::string>{"我先读一下文件"});
  EXPECT_TRUE(logged("工具: 读取 a.txt"));
  EXPECT_EQ(engine.runner_calls, 1u);

  tool_ok(Json("内容"));
  ASSERT_TRUE(is<directive::CallModel>());
  ASSERT_EQ(of<event::Tool>().size(), 1u);
  // The count is taken on the output as JSON: two characters and two quotes make 4.
  EXPECT_EQ(of<event::Tool>()[0].body, "输出共 4 字");
  EXPECT_TRUE(of<event::Tool>()[0].ok);

  reply("文件里写着「内容」。\n【已解决】");
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(done_of(finish).conclusive);
  EXPECT_TRUE(done_of(finish).landed);
  EXPECT_EQ(done_of(finish).tools, 1u);
  // The verdict marker and the line break before it are gone from the message, while the ledger
  // entry is pinned as the verdict.
  EXPECT_EQ(messages(), std::vector<std::string>{"文件里写着「内容」。"});
  EXPECT_EQ(engine.ledger.back().value("pin", ""), "verdict");
}

TEST_F(EngineScenario, StartGateSendsALongTaskBackTwiceForItsChecklist) {
  start(runner_setup(kLongTask, false));
  to_first_turn();
  const std::string read = "先看看" + call_text("read_file", Json{{"path", "a.txt"}});
  // The same reply is sent three times. Two are sent back for a checklist without running the
  // call, and the third goes through, so the gate cannot hold a task for ever.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    reply(read);
    ASSERT_TRUE(is<directive::CallModel>());
    EXPECT_EQ(last_text(), texts::kStartGateReminder);
    EXPECT_TRUE(logged(texts::kLogStartGate));
    EXPECT_EQ(engine.runner_calls, 0u);
  }
  reply(read);
  EXPECT_EQ(as<directive::RunTool>().call.name, "read_file");
}

TEST_F(EngineScenario, StartGatePassesOnEngineSideToolsAndTodo) {
  struct Case {
    const char* label;
    std::string task;
    std::string reply;
    bool passes;
  };
  // The last two cases below use this one read and differ only in task length: 199 characters pass
  // and 200 are sent back, so the limit itself counts as long.
  const std::string read = call_text("read_file", Json{{"path", "a"}});
  const Case cases[] = {
      {"report alone", kLongTask, call_text("report", Json{{"text", "进展"}}), true},
      {"todo with a read", kLongTask,
       call_text("todo", Json{{"items", Json::array({Json{{"text", "读"}, {"status", "doing"}}})}}) + read, true},
      {"200 characters", std::string(200, 'a'), read, false},
      {"199 characters", std::string(199, 'a'), read, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    start(runner_setup(c.task, false));
    to_first_turn();
    reply(c.reply);
    // The gate's counter is compared because the passing cases go on to different directives.
    EXPECT_EQ(engine.start_gate_count, c.passes ? 0u : 1u);
  }
}

// ---- Batching ------------------------------------------------------------

TEST_F(EngineScenario, ReadOnlyCallsBatchUpToFour) {
  start(runner_setup("查资料", false));
  to_first_turn();
  // Five read-only calls in one reply: the first four go out together and the fifth waits in the
  // queue.
  reply("并排读" + call_text("read_file", Json{{"path", "a"}}) + call_text("search", Json{{"pattern", "x"}}) +
        call_text("list_files", Json{{"path", ""}}) + call_text("web_fetch", Json{{"url", "https://a.example"}}) +
        call_text("read_file", Json{{"path", "b"}}));
  const auto& batch = as<directive::RunBatch>();
  ASSERT_EQ(batch.calls.size(), 4u);
  EXPECT_EQ(batch.calls[3].name, "web_fetch");
  EXPECT_EQ(engine.queued_calls.size(), 1u);
  // Calls are counted when they are sent out, before any result is back; engine.actions, checked
  // below, counts them by result.
  EXPECT_EQ(engine.runner_calls, 4u);
  EXPECT_EQ(logs().size(), 4u);

  step(input::BatchResults{std::vector<ToolOutcome>(4, ToolOutcome::success(Json("r")))});
  EXPECT_EQ(of<event::Tool>().size(), 4u);
  // One remaining call goes out as a plain RunTool and not as a batch of one.
  EXPECT_EQ(as<directive::RunTool>().call.args.value("path", ""), "b");
  EXPECT_EQ(engine.actions, 4u);

  // The call counter stops at its top instead of wrapping.
  engine.runner_calls = UINT32_MAX - 1;
  tool_ok();
  reply(call_text("read_file", Json{{"path", "a"}}) + call_text("read_file", Json{{"path", "b"}}));
  ASSERT_TRUE(is<directive::RunBatch>());
  EXPECT_EQ(engine.runner_calls, UINT32_MAX);
}

TEST_F(EngineScenario, BatchResultsKeepTheirOrder) {
  start(runner_setup("查资料", false));
  to_first_turn();
  reply(call_text("read_file", Json{{"path", "a"}}) + call_text("read_file", Json{{"path", "b"}}));
  step(input::BatchResults{{ToolOutcome::success(Json("A")), ToolOutcome::success(Json("B"))}});
  ASSERT_EQ(of<event::Tool>().size(), 2u);
  EXPECT_EQ(of<event::Tool>()[0].detail, "读取 a");
  // entry_text_at counts back from the end of the ledger, so 1 is the entry before the last. The
  // letters are searched with quotes because outputs are written as JSON.
  EXPECT_NE(entry_text_at(1).find("\"A\""), std::string::npos);
  EXPECT_NE(last_text().find("\"B\""), std::string::npos);
}

TEST_F(EngineScenario, BatchSizeMismatchIsLoggedAndTakenAsFarAsBothGo) {
  start(runner_setup("查资料", false));
  to_first_turn();
  reply(call_text("read_file", Json{{"path", "a"}}) + call_text("read_file", Json{{"path", "b"}}) +
        call_text("read_file", Json{{"path", "c"}}));
  ASSERT_EQ(as<directive::RunBatch>().calls.size(), 3u);
  const std::size_t before = engine.ledger.size();
  // Three calls were sent and two results come back. The two are matched from the front; the third
  // call gets neither an event nor a ledger entry, and the model is called again.
  step(input::BatchResults{{ToolOutcome::success(Json("1")), ToolOutcome::failure("坏了")}});
  EXPECT_TRUE(logged("只读批回喂条数不符（发 3 收 2），按短的消化"));
  ASSERT_EQ(of<event::Tool>().size(), 2u);
  EXPECT_FALSE(of<event::Tool>()[1].ok);
  EXPECT_EQ(of<event::Tool>()[1].body, "失败：坏了");
  EXPECT_EQ(engine.ledger.size(), before + 2);
  EXPECT_TRUE(is<directive::CallModel>());
}

TEST_F(EngineScenario, AWriteBetweenReadsSplitsTheBatch) {
  start(runner_setup("改文件", false));
  to_first_turn();
  // Order matters more than batching here. The two reads are not joined across the write, since
  // the second may depend on what was written.
  reply(call_text("read_file", Json{{"path", "a"}}) + call_text("write_file", Json{{"path", "a.md"}, {"text", "x"}}) +
        call_text("read_file", Json{{"path", "a"}}));
  EXPECT_EQ(as<directive::RunTool>().call.name, "read_file");
  tool_ok();
  EXPECT_EQ(as<directive::RunTool>().call.name, "write_file");
  tool_ok();
  EXPECT_EQ(as<directive::RunTool>().call.name, "read_file");
  EXPECT_FALSE(engine.made_changes);  // a Markdown file is a document
}

// ---- A full-control code task --------------------------------------------

class CodeTask : public EngineScenario {
 protected:
  // Also called by hand from a test that needs a fresh task for each of its cases, so it must be
  // repeatable.
  void SetUp() override {
    start(runner_setup("给项目加一个 hello 接口并写好测试", true));
    to_first_turn();
  }
  // A write, its quick check (answered with `quick`), back at the model.
  void write_round(std::vector<CheckOutcome> quick) {
    // The .ts path is what makes a quick check due; a Markdown write, as in the batching test
    // above, goes straight on. The ASSERTs in this helper end only the helper, so the calling test
    // carries on after a failure.
    reply("写代码" + call_text("write_file", Json{{"path", "src/hello.ts"}, {"text", "export {}"}}));
    ASSERT_TRUE(is<directive::RunTool>());
    tool_ok(Json{{"bytes", 9}});
    ASSERT_EQ(as<directive::RunChecks>().level, 0);
    EXPECT_TRUE(logged(texts::kLogQuickCheckDue));
    checks_done(std::move(quick));
    ASSERT_TRUE(is<directive::CallModel>());
  }
};

// One task taken through the closing gates in order: open checklist, acceptance checks, then the
// git probe. Each gate first sends the task back and is then passed, and a write between rounds
// counts as work done since the bounce.
TEST_F(CodeTask, ChecklistQuickAndAcceptanceChecksLandingGapsAndTheDeclaration) {
  // The checks run parallel to the items: null for the first means no command, and the second is
  // verified by npm test.
  set_checklist({{"doing", "写 hello.ts"}, {"pending", "验收"}}, Json::array({nullptr, "npm test"}));
  ASSERT_TRUE(is<directive::CallModel>());
  ASSERT_EQ(of<event::Plan>().size(), 1u);
  EXPECT_EQ(of<event::Progress>().size(), 1u);

  write_round({check("快检", false)});
  EXPECT_EQ(of<event::Verify>().size(), 1u);
  EXPECT_TRUE(logged(texts::kLogQuickRed));
  EXPECT_NE(last_text().find("刚写的代码快检没过"), std::string::npos);

  write_round({check("快检", true)});
  EXPECT_TRUE(logged(texts::kLogQuickGreen));

  // Solved while the checklist is open: sent back.
  reply("写完了\n【已解决】");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged("收口闸打回：清单还有 2 项没勾完"));
  EXPECT_NE(last_text().find("还有 2 项没勾完：写 hello.ts；验收"), std::string::npos);

  // No outcomes at all is logged as a skipped check, not as a green one.
  write_round({});
  EXPECT_TRUE(logged(texts::kLogQuickSkipped));
  set_checklist({{"done", "写 hello.ts"}, {"done", "验收"}}, Json::array({nullptr, "npm test"}));

  reply("接口写好了。\n【已解决】");
  const auto& run = as<directive::RunChecks>();
  EXPECT_EQ(run.level, 1);
  // Two items but one check, because the null entry yields no command.
  ASSERT_EQ(run.checks.size(), 1u);
  EXPECT_EQ(run.checks[0].second, "npm test");
  // The deliverable is named as in the checklist item, without the src/ directory of the path that
  // was written.
  EXPECT_EQ(run.deliverables, std::vector<std::string>{"hello.ts"});
  EXPECT_EQ(messages(), std::vector<std::string>{"接口写好了。"});

  // One red outcome among green ones is enough to send the task back, and only the red one is
  // counted in the log.
  checks_done({check("构建检查", true), check("任务验收：验收", false, "npm test")});
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged("收口验收闸红：打回修复（1 关没过）"));
  EXPECT_NE(last_text().find("机器验收闸没过"), std::string::npos);

  // Without a call between the bounce and the next closing reply, a second red result would end
  // the task, as a later test shows.
  write_round({check("快检", true)});
  reply("修好了。\n【已解决】");
  ASSERT_TRUE(is<directive::RunChecks>());
  checks_done({check("构建检查", true), check("任务验收：验收", true)});
  ASSERT_TRUE(is<directive::ProbeGit>());
  EXPECT_TRUE(logged(texts::kLogLandingProbe));
  EXPECT_EQ(engine.phase, kPhaseRunner);

  // One problem text that covers two files: the log reports 1 gap and 2 dirty items separately.
  git({"2 个文件没提交（a.ts、b.ts）"}, 2);
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged("落地闸打回：1 个缺口（脏 2 项）"));
  EXPECT_NE(last_text().find("收口检查发现改动还没落地：2 个文件没提交（a.ts、b.ts）"), std::string::npos);
  EXPECT_EQ(engine.landing_bounces, 1u);

  // The declaration is accepted after a bounce, even with nothing run since.
  reply("剩下的改动是用户自己的。本任务改动已落地\n【已解决】");
  ASSERT_TRUE(is<directive::RunChecks>());
  checks_done({check("构建检查", true)});
  ASSERT_TRUE(is<directive::ProbeGit>());
  git({"2 个文件没提交（a.ts、b.ts）"}, 2);
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(logged(texts::kLogLandingDeclared));
  EXPECT_TRUE(done_of(finish).landed);
  EXPECT_TRUE(done_of(finish).conclusive);
  // Only the last round of checks is kept in the outcome: the earlier rounds had two results, this
  // one has one.
  ASSERT_EQ(done_of(finish).verify.size(), 1u);
  EXPECT_TRUE(messages().empty());  // the closing text was shown when the checks started
}

TEST_F(CodeTask, LandingGapsWithNothingRunSinceTheBounceConcludeNotLanded) {
  write_round({});
  reply("好了\n【已解决】");
  checks_done({check("构建检查", true)});
  git({"本地领先远程 1 个提交没推送"});
  ASSERT_TRUE(is<directive::CallModel>());
  // Nothing was run since the gap was reported and the reply has no declaration. The same gap then
  // ends the task instead of bouncing it again: conclusive, but not landed.
  reply("真的好了\n【已解决】");
  checks_done({check("构建检查", true)});
  git({"本地领先远程 1 个提交没推送"});
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(logged(texts::kLogLandingNoAction));
  EXPECT_FALSE(done_of(finish).landed);
  EXPECT_TRUE(done_of(finish).conclusive);
}

TEST_F(CodeTask, RedAcceptanceWithNothingRunSinceTheBounceConcludesInProgress) {
  write_round({});
  reply("好了\n【已解决】");
  checks_done({check("测试", false)});
  ASSERT_TRUE(is<directive::CallModel>());
  reply("好了\n【已解决】");
  // The counterpart for red checks: a second red round without any work in between ends the task
  // at once, with no git probe. It is landed but not conclusive, the reverse of the landing case
  // above.
  checks_done({check("测试", false)});
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(logged(texts::kLogAcceptanceNoAction));
  EXPECT_FALSE(done_of(finish).conclusive);
  EXPECT_TRUE(done_of(finish).landed);
  EXPECT_EQ(done_of(finish).verify.size(), 1u);
}

TEST_F(CodeTask, GreenOrAbsentRepositoryConcludesLanded) {
  struct Case {
    const char* label;
    bool repo;
    const std::string_view log;
  };
  const Case cases[] = {{"not a repository", false, texts::kLogLandingNotRepo},
                        {"no problems", true, texts::kLogLandingGreen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts a new task for each case; the framework itself calls SetUp only once per test.
    SetUp();
    write_round({});
    reply("好了\n【已解决】");
    checks_done({});
    ASSERT_TRUE(is<directive::ProbeGit>());
    git({}, 0, c.repo);
    EXPECT_TRUE(logged(c.log));
    EXPECT_TRUE(done_of(as<directive::Finish>()).landed);
  }
}

// ---- Dangerous commands --------------------------------------------------

TEST_F(CodeTask, DangerousCommandConfirmSameShapeAndCancel) {
  reply("清掉构建目录" + call_text("run_cmd", Json{{"command", "rm -rf build"}}));
  const auto& ask = as<directive::AwaitUser>();
  EXPECT_EQ(ask.text, "要执行有风险的命令（命中 rm -rf）：rm -rf build，确认执行吗？");
  EXPECT_EQ(ask.options, (std::vector<std::string>{"确认执行", "取消"}));
  EXPECT_FALSE(ask.proposal);
  EXPECT_TRUE(logged("危险命令拦截（rm -rf）：转确认"));
  EXPECT_EQ(of<event::Ask>().size(), 1u);
  // A confirmation card writes no checkpoint, unlike the card from ask_user further down.
  EXPECT_TRUE(of<event::Checkpoint>().empty());
  EXPECT_EQ(engine.phase, kPhaseUser);

  // The held command runs straight from the user's answer, without another model turn.
  user("确认执行");
  EXPECT_EQ(as<directive::RunTool>().call.args.value("command", ""), "rm -rf build");
  EXPECT_TRUE(logged(texts::kLogCommandConfirmed));
  tool_ok();
  checks_done({});

  // The same command with white space around it runs without a card.
  reply(call_text("run_cmd", Json{{"command", "  rm -rf build \n"}}));
  ASSERT_TRUE(is<directive::RunTool>());
  EXPECT_TRUE(logged("危险命令同形已确认过（rm -rf），免重批直接执行"));
  tool_ok();
  checks_done({});

  // Another dangerous command asks again; cancelling answers it unrun.
  reply(call_text("run_cmd", Json{{"command", "rm -rf dist"}}));
  ASSERT_TRUE(is<directive::AwaitUser>());
  // Taken while the card is open, to show that a cancelled command is never counted as a call.
  const std::uint32_t calls = engine.runner_calls;
  user("取消");
  ASSERT_TRUE(is<directive::CallModel>());
  ASSERT_EQ(of<event::Tool>().size(), 1u);
  EXPECT_EQ(of<event::Tool>()[0].body, "用户取消执行");
  EXPECT_FALSE(of<event::Tool>()[0].ok);
  EXPECT_NE(last_text().find(texts::kCommandCancelled), std::string::npos);
  EXPECT_EQ(engine.runner_calls, calls);
}

TEST_F(CodeTask, DangerousChecklistCheckIsHeldBackAndFailsTheAcceptanceGate) {
  const std::string risky = "rm -rf out && ls out";
  set_checklist({{"done", "清理输出"}, {"done", "验收"}}, Json::array({nullptr, risky}));
  reply("都干完了\n【已解决】");
  const auto& run = as<directive::RunChecks>();
  EXPECT_EQ(run.level, 2);
  // The command matches the dangerous pattern and nobody has confirmed it, so it is left out of
  // the checks that are sent.
  EXPECT_TRUE(run.checks.empty());
  EXPECT_TRUE(logged(std::string("清单 check 命令未经确认，不下发，按验收不过记账：") + risky));

  // The answer is empty, yet the gate turns red: the held command is added as a failed outcome of
  // its own, under the stage name built from its checklist item.
  checks_done({});
  ASSERT_TRUE(is<directive::CallModel>());
  ASSERT_EQ(of<event::Verify>().size(), 1u);
  const auto held = of<event::Verify>()[0].outcomes;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_FALSE(held[0].ok);
  EXPECT_EQ(held[0].stage, "任务验收：验收");
  EXPECT_EQ(held[0].cmd, risky);
  EXPECT_EQ(held[0].tail, texts::kHeldCheckTail);
  EXPECT_TRUE(logged("收口验收闸红：打回修复（1 关没过）"));

  // Confirmed through run_cmd, the same command goes out with the checks.
  reply(call_text("run_cmd", Json{{"command", risky}}));
  user("确认执行");
  tool_ok();
  checks_done({});
  reply("确认过了\n【已解决】");
  const auto& again = as<directive::RunChecks>();
  EXPECT_EQ(again.level, 1);
  ASSERT_EQ(again.checks.size(), 1u);
  EXPECT_EQ(again.checks[0].second, risky);
  checks_done({check("任务验收：验收", true, risky)});
  ASSERT_TRUE(is<directive::ProbeGit>());
}

// ---- Plan gate ------------------------------------------------------------

class RiskyTask : public EngineScenario {
 protected:
  void SetUp() override {
    // The wording of the task, putting a website online, is what places it behind the plan gate.
    start(runner_setup("把网站部署上线", false));
    to_first_turn();
  }
  const std::string write = call_text("write_file", Json{{"path", "site/index.html"}, {"text", "x"}});
};

TEST_F(RiskyTask, RefusalThenCardThenDeclineThenBypassesEndTheTask) {
  // The first write is refused and costs no runner call; only a second attempt, below, brings up
  // the approval card.
  reply("先写" + write);
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged(texts::kLogPlanGateRefused));
  EXPECT_NE(last_text().find("执行失败：[系统提醒] 方案还没批准"), std::string::npos);
  EXPECT_EQ(engine.runner_calls, 0u);

  // Reading is allowed while the plan is unapproved.
  reply(call_text("read_file", Json{{"path", "a"}}));
  ASSERT_TRUE(is<directive::RunTool>());
  tool_ok();

  reply(call_text("frobnicate"));
  EXPECT_TRUE(logged("未知工具打回：frobnicate"));
  EXPECT_NE(last_text().find("未知工具「frobnicate」"), std::string::npos);

  reply(write);
  const auto& card = as<directive::AwaitUser>();
  EXPECT_TRUE(card.proposal);
  // Only the beginning of the card is compared: the task, the missing checklist and the start of
  // the first step.
  EXPECT_EQ(card.text.rfind("要动手了，先批准：把网站部署上线\n清单：还没立\n第一步：", 0), 0u);
  EXPECT_EQ(card.options, (std::vector<std::string>{"批准", "拒绝"}));
  EXPECT_TRUE(logged(texts::kLogPlanGateCard));

  // The answer is neither of the offered options; anything but the approval word declines. The
  // held write is then closed with a failed event, so the call does not stay unanswered.
  user("不行");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(engine.direct_declined);
  EXPECT_EQ(entry_text_at(1), "[用户批复] 不行");
  ASSERT_EQ(of<event::Tool>().size(), 1u);
  EXPECT_EQ(of<event::Tool>()[0].body, "用户未批准，等方案");
  EXPECT_EQ(of<event::Tool>()[0].path, "site/index.html");

  // After the decline no new card is shown. Three more writes are refused and counted, and the
  // fourth ends the task as failed.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    reply(write);
    ASSERT_TRUE(is<directive::CallModel>());
    EXPECT_TRUE(logged(texts::kLogPlanGateBypass));
    EXPECT_EQ(engine.plan_bypasses, static_cast<std::uint32_t>(i));
  }
  reply(write);
  EXPECT_EQ(failed_text(as<directive::Finish>()), texts::kBypassFailed);
}

TEST_F(RiskyTask, ApprovedCardRunsTheHeldCall) {
  reply(write);
  // The second write brings the card and is the call that is held; approval runs it without asking
  // the model again.
  reply(write);
  ASSERT_TRUE(is<directive::AwaitUser>());
  user("批准");
  EXPECT_EQ(as<directive::RunTool>().call.name, "write_file");
  EXPECT_TRUE(engine.plan_approved);
  EXPECT_TRUE(logged(texts::kLogPlanGateApproved));
}

TEST_F(RiskyTask, ProposedPlanIsApprovedOnlyByTheExactWord) {
  const std::string plan = call_text("propose_plan", Json{{"summary", " 先备份再部署 "}});
  reply("提方案" + plan);
  const auto& card = as<directive::AwaitUser>();
  EXPECT_TRUE(card.proposal);
  // The summary is trimmed before it is shown.
  EXPECT_EQ(card.text, "先备份再部署");
  EXPECT_TRUE(logged("方案审批挂起（第 1 次）"));

  // The user's answer, in contrast, is not trimmed: one trailing space is enough for it not to
  // count as approval.
  user("批准 ");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_FALSE(engine.plan_approved);

  reply(plan);
  user("批准");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(engine.plan_approved);
  EXPECT_TRUE(logged(texts::kLogPlanApproved));
  EXPECT_EQ(entry_text_at(0), "[用户批复] 批准");

  reply(write);
  EXPECT_EQ(as<directive::RunTool>().call.name, "write_file");
  tool_ok();
  // A plan sent after approval is answered with a note and puts no card before the user.
  reply(plan);
  EXPECT_NE(last_text().find(texts::kPlanAlreadyApproved), std::string::npos);
}

TEST_F(RiskyTask, AFourthPlanEndsTheTaskAndTheThirdRefusalGetsTheCapReminder) {
  const std::string plan = call_text("propose_plan", Json{{"summary", "方案"}});
  // The limit is three refusals. The third already brings the cap reminder, and a further plan
  // fails the task without being shown.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    reply(plan);
    ASSERT_TRUE(is<directive::AwaitUser>());
    user("再想想");
  }
  EXPECT_EQ(last_text(), texts::kPlanTripsCapReminder);
  EXPECT_TRUE(logged(texts::kLogPlanTripsCap));
  reply(plan);
  EXPECT_EQ(failed_text(as<directive::Finish>()), "方案 3 次往返仍未获批准，任务收场（可补充说明后重新发起）");
}

TEST_F(RiskyTask, ChecklistChecksAreHeldWhileThePlanGateHolds) {
  start(runner_setup("把网站部署上线", true));
  to_first_turn();
  // The command itself is harmless in shape; it is held only because the plan has not been
  // approved, and so counts as failed.
  set_checklist({{"done", "验收"}}, Json::array({"ls dist"}));
  reply("好了\n【已解决】");
  EXPECT_TRUE(as<directive::RunChecks>().checks.empty());
  checks_done({});
  ASSERT_EQ(of<event::Verify>().size(), 1u);
  EXPECT_FALSE(of<event::Verify>()[0].outcomes.at(0).ok);
}

// ---- ask_user --------------------------------------------------------------

TEST_F(EngineScenario, AskUserPausesAndCountsTowardsItsLimit) {
  start(runner_setup("整理文档", false));
  to_first_turn();
  reply("问一下" + call_text("ask_user", Json{{"question", "用哪个格式？"}, {"options", {"docx", "pdf"}}}));
  const auto& ask = as<directive::AwaitUser>();
  EXPECT_EQ(ask.text, "用哪个格式？");
  EXPECT_EQ(ask.options, (std::vector<std::string>{"docx", "pdf"}));
  EXPECT_TRUE(logged(texts::kLogAskPending));
  EXPECT_EQ(of<event::Checkpoint>().size(), 1u);

  user("docx");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(last_text(), "[用户答复] docx");
  EXPECT_TRUE(logged(texts::kLogAskAnswered));

  reply(call_text("ask_user", Json{{"question", "开放问题"}}));
  EXPECT_TRUE(as<directive::AwaitUser>().options.empty());
  // Answers are cut at 400 characters: 500 letters leave 400 and the truncation mark.
  user(std::string(500, 'a'));
  EXPECT_EQ(last_text(), "[用户答复] " + std::string(400, 'a') + "…（已截断）");

  reply(call_text("ask_user", Json{{"question", "单选项"}, {"options", {"only"}}}));
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged(texts::kLogAskFewOptions));
  // Two questions were answered and the third, with a single option, never reached the user, but
  // it still uses up one of the three.
  EXPECT_EQ(engine.asks_used, 3u);

  reply(call_text("ask_user", Json{{"question", "第四问"}}));
  EXPECT_NE(last_text().find("问询次数已用完（每任务最多 3 次）"), std::string::npos);
  // A blank question gets its own message even with the limit used up, so that test comes before
  // the count.
  reply(call_text("ask_user", Json{{"question", "  "}}));
  EXPECT_NE(last_text().find(texts::kAskNoQuestion), std::string::npos);
}

TEST_F(EngineScenario, AskUserOffersTheFirstFourTextOptions) {
  start(runner_setup("整理文档", false));
  to_first_turn();
  // The number is skipped, the empty string is kept as text, and d falls away as the fifth text
  // option.
  reply(call_text("ask_user", Json{{"question", "选"}, {"options", Json::array({"a", 2, "b", "", "c", "d"})}}));
  EXPECT_EQ(as<directive::AwaitUser>().options, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST_F(EngineScenario, ChatLaneAskConcludesWithTheQuestion) {
  start(runner_setup("帮我想个名字", false, true), true);
  to_first_turn();
  reply(call_text("ask_user", Json{{"question", "要中文名还是英文名？"}}));
  const auto& finish = as<directive::Finish>();
  EXPECT_FALSE(done_of(finish).conclusive);
  EXPECT_TRUE(done_of(finish).landed);
  EXPECT_EQ(messages(), std::vector<std::string>{"要中文名还是英文名？"});
  EXPECT_TRUE(logged(texts::kLogChatAsk));
  // The question closes the task as an ordinary message, so it does not count towards the limit on
  // questions.
  EXPECT_EQ(engine.asks_used, 0u);
}

// ---- Inputs that find nothing waiting ---------------------------------------

TEST_F(EngineScenario, InputsWithNothingPendingOnlyEndTheRound) {
  start(runner_setup("随便", false));
  to_first_turn();
  // Given a problem on purpose: if the engine took this state up without having asked for it, a
  // landing gap would show in the ledger.
  GitState git_state;
  git_state.is_repo = true;
  git_state.problems = {"x"};
  const std::vector<EngineInput> inputs = {
      input::ToolResult{ToolOutcome::success(Json(1))},
      input::ChecksDone{{check("测试", false)}},
      input::UserReply{"批准"},
      git_state,
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t before = engine.ledger.size();
    step(inputs[i]);
    EXPECT_TRUE(is<directive::CallModel>());
    EXPECT_EQ(engine.ledger.size(), before);
    EXPECT_TRUE(of<event::Tool>().empty());
    EXPECT_TRUE(of<event::Verify>().empty());
  }
  EXPECT_FALSE(engine.plan_approved);
}

// ---- Text-only replies -------------------------------------------------------

TEST_F(EngineScenario, ShortTextOnlyRepliesAreNudgedTwiceThenReadAsInProgress) {
  start(runner_setup("查一下", false));
  to_first_turn();
  // Two nudges, then the third text without a call ends the task as still in progress, not as
  // failed.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    reply("我打算先看看目录");
    ASSERT_TRUE(is<directive::CallModel>());
    EXPECT_EQ(last_text(), texts::kActionNudge);
    EXPECT_EQ(messages(), std::vector<std::string>{"我打算先看看目录"});
  }
  reply("还在看");
  const auto& finish = as<directive::Finish>();
  EXPECT_FALSE(done_of(finish).conclusive);
  EXPECT_EQ(messages(), std::vector<std::string>{"还在看"});
}

TEST_F(EngineScenario, OverLongTextOnlyRepliesLeaveTheLedgerAndTheFourthFails) {
  start(runner_setup("写报告", false));
  to_first_turn();
  // One character over the limit of 4000. The same length less one, at the end of this test,
  // counts as an ordinary text-only turn.
  const std::string essay(4001, 'e');
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::size_t before = engine.ledger.size();
    reply(essay);
    ASSERT_TRUE(is<directive::CallModel>());
    EXPECT_TRUE(logged("废流剥壳 4001 字，推一把重干"));
    // Only the nudge is added; the essay itself does not stay in the ledger.
    EXPECT_EQ(engine.ledger.size(), before + 1);
    EXPECT_EQ(last_text(), texts::kActionNudge);
  }
  reply(essay);
  EXPECT_EQ(failed_text(as<directive::Finish>()), texts::kLongTextFailed);

  start(runner_setup("写报告", false));
  to_first_turn();
  reply(std::string(4000, 'e'));
  EXPECT_EQ(engine.long_text_turns, 0u);
  EXPECT_EQ(engine.textonly_turns, 1u);
}

TEST_F(EngineScenario, LongProseBeforeACallIsClippedInTheLedger) {
  start(runner_setup("改", false));
  to_first_turn();
  const std::string call = call_text("read_file", Json{{"path", "a"}});
  reply(std::string(5000, 'p') + call);
  const std::string kept = entry_text_at(0);
  // 2666 characters are kept and 2334 left out, which add up to the 5000 sent. The call after the
  // prose is kept whole.
  EXPECT_EQ(kept, std::string(2666, 'p') + "\n（此处省略 2334 字，原文过长与干活无关）" + call);
  // The read is still waiting for its result, so the assistant's reply is the last entry.
  EXPECT_EQ(engine.ledger.at(engine.ledger.size() - 1).value("role", ""), "assistant");
}

// ---- Resumed dialogue --------------------------------------------------------

TEST_F(EngineScenario, ResumedDialogueKeepsItsAsksAndApproval) {
  EngineSetup setup = runner_setup("把网站部署上线", false);
  // Asks and approval are recovered from the prefixes of old user entries: four answers exceed the
  // limit of three, and the last entry approves the plan.
  for (const char* t : {"[用户答复] 好", "[用户答复] 行", "[用户答复] 嗯", "[用户批复] 批准"}) {
    setup.inputs.push_back(Json{{"role", "user"}, {"text", t}});
  }
  setup.inputs.push_back(Json{{"role", "user"}, {"text", "继续"}});
  start(std::move(setup));
  to_first_turn();
  reply(call_text("ask_user", Json{{"question", "再问"}}));
  EXPECT_NE(last_text().find("问询次数已用完"), std::string::npos);
  // Runs at once, without a refusal or a card, because the earlier approval still holds.
  reply(call_text("write_file", Json{{"path", "a.js"}, {"text", "x"}}));
  EXPECT_EQ(as<directive::RunTool>().call.name, "write_file");
}

// ---- After the end ------------------------------------------------------------

TEST_F(EngineScenario, StepsAfterFinishRepeatItAndChangeNothing) {
  start(runner_setup("你好", false, true), true);
  to_first_turn();
  reply("你好");
  // Copied, not referenced, because it is compared after later steps have replaced the directive.
  const auto first = as<directive::Finish>();
  const Json ledger = engine.ledger;
  // Taken by value so that each input can be moved into step; the elements cover a new start, a
  // late model reply, a user answer and a finished habit.
  for (EngineInput in : std::vector<EngineInput>{input::Begin{}, input::ModelReply{"again", 5, 0, true},
                                                 input::UserReply{"批准"}, input::HabitDone{"x", true, false}}) {
    step(std::move(in));
    const auto& again = as<directive::Finish>();
    EXPECT_TRUE(done_of(again).conclusive);
    // The late model reply carries numbers of its own, and none of them may be added to the
    // finished task's total.
    EXPECT_EQ(done_of(again).tokens, done_of(first).tokens);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Json(engine.ledger), ledger);
  }
}

}  // namespace
}  // namespace pellix::exec
