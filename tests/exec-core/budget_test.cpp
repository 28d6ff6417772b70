/*
 * Plays scripted replies to the engine and checks what happens when the token budget runs out.
 * Reaching the limit, or a reply that carries the exhausted flag, makes the engine ask the model
 * for a closing report. The marker in that report decides the next step: still in progress renews
 * the window, solved goes on to the checklist, the checks and the git state before the task may
 * finish. The tests follow this path through the directives, the phase and the events and logs.
 * Their steps depend on order, since each reply answers the directive before it.
 */
#include "exec-core/src/budget.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec-core/src/texts.hpp"
#include "tests/exec-core/engine_scenario.hpp"

namespace pellix::exec {
namespace {

using testing::call_text;
using testing::EngineScenario;
using testing::runner_setup;

class Budget : public EngineScenario {
 protected:
  // A limit of 0 means no limit. The carried amount counts towards the limit, but isn't part of
  // this run's own tokens.
  void start_with(std::uint64_t limit, std::uint64_t step_, std::uint64_t carried) {
    EngineSetup setup = runner_setup("查一下资料", false);
    setup.budget_limit = limit;
    setup.budget_step = step_;
    setup.budget_carried = carried;
    start(std::move(setup));
    to_first_turn();
  }
  // One read round whose reply reports `tokens`; ends at the next end_round.
  void read_round(std::uint64_t tokens, bool exhausted = false) {
    reply("读" + call_text("read_file", Json{{"path", "a"}}), tokens, exhausted);
    // Stops the test here if the reply didn't lead to a tool run, since tool_ok() answers one.
    ASSERT_TRUE(is<directive::RunTool>());
    tool_ok();
  }
};

TEST_F(Budget, LimitReachedAsksForAClosingReportAndAnOpenReportRenewsTheWindow) {
  start_with(1000, 500, 400);
  // 400 carried and 600 new tokens make exactly 1000, so reaching the limit is enough; it needn't
  // be exceeded.
  read_round(600);
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseBudgetReport);
  EXPECT_EQ(last_text(), texts::kBudgetExhaustedReminder);
  EXPECT_TRUE(logged(texts::kLogBudgetReached));

  // Calls in the report are dropped; the reply is kept as text only.
  reply("读了一半。\n【进行中】" + call_text("write_file", Json{{"path", "x.js"}}), 100);
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseWorking);
  // Still the one read from before, so the write call in the report wasn't run.
  EXPECT_EQ(engine.runner_calls, 1u);
  // One step on top of the old limit: 1000 + 500.
  EXPECT_EQ(engine.budget_limit, 1500u);
  EXPECT_EQ(last_text(), texts::kQuotaRenewedReminder);
  EXPECT_TRUE(logs().empty());
  ASSERT_EQ(of<event::QuotaNotice>().size(), 1u);
  // The notice includes the carried tokens: 400 + 600 + 100. The window statistics below leave
  // them out and come to 700, shown as 0.1 when rounded to one decimal of ten thousand.
  EXPECT_EQ(of<event::QuotaNotice>()[0].used, 1100u);
  ASSERT_EQ(of<event::Note>().size(), 1u);
  EXPECT_EQ(of<event::Note>()[0].text,
            std::string(texts::kQuotaNoteHead) + "（本窗用了 0.1 万 tokens，前缀缓存命中 0%，干了 1 个动作）");
  EXPECT_EQ(dump_json(of<event::Note>()[0].data),
            R"({"budget_renewed":true,"efficiency":{"actions":1,"cached_pct":0,"cached_tokens":0,"window_tokens":700}})");
  EXPECT_EQ(messages(), std::vector<std::string>{"读了一半。"});
  // The new window starts at the tokens used so far, so its statistics begin at zero again.
  EXPECT_EQ(engine.window_start_tokens, 700u);
  EXPECT_EQ(engine.window_actions, 0u);
}

TEST_F(Budget, NoLimitAndNoFlagNeverCloses) {
  start_with(0, 0, 0);
  read_round(1'000'000'000);
  EXPECT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseWorking);
}

TEST_F(Budget, ExhaustedFlagClosesAndASolvedReportConcludes) {
  start_with(0, 0, 0);
  read_round(10, true);
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseBudgetReport);
  // Asking for the report uses up the flag; otherwise it would still be set when the report comes
  // in.
  EXPECT_FALSE(engine.budget_exhausted);
  reply("查完了。\n【已解决】", 5);
  const auto& finish = as<directive::Finish>();
  EXPECT_TRUE(std::get<TaskDone>(finish.outcome).conclusive);
  EXPECT_TRUE(engine.budget_closing);
  EXPECT_EQ(messages(), std::vector<std::string>{"查完了。"});
}

TEST_F(Budget, LastMarkerDecidesTheReport) {
  start_with(0, 0, 0);
  read_round(10, true);
  // Both markers are present, and the later one says the work is still open.
  reply("【已解决】然后又发现问题\n【进行中】");
  EXPECT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(last_text(), texts::kQuotaRenewedReminder);
}

TEST_F(Budget, SolvedReportWithOpenItemsRenewsOnceThenConcludes) {
  start_with(0, 0, 0);
  // Pending and doing both count as open, which gives the two items named in the reminder.
  set_checklist({{"done", "读"}, {"pending", "写"}, {"doing", "验收"}});
  read_round(10, true);
  reply("差不多了\n【已解决】");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged(texts::kLogBudgetChecklistOpen));
  EXPECT_NE(last_text().find("还有 2 项没勾完：写；验收"), std::string::npos);

  // The flag again, and nothing handed to the runner since the renewal.
  reply("还是那样", 1, true);
  ASSERT_TRUE(is<directive::CallModel>());  // nudged; end_round closes again
  EXPECT_EQ(engine.phase, kPhaseBudgetReport);
  reply("差不多了\n【已解决】");
  const auto& finish = as<directive::Finish>();
  // With no action since the renewal, the open items don't earn another window. The task ends, but
  // its outcome isn't marked conclusive.
  EXPECT_FALSE(std::get<TaskDone>(finish.outcome).conclusive);
  EXPECT_TRUE(logged(texts::kLogBounceNoActionSolved));
}

TEST_F(Budget, SolvedReportAfterChangesRunsAcceptanceAndRedChecksRenew) {
  EngineSetup setup = runner_setup("改代码", true);
  start(std::move(setup));
  to_first_turn();
  // A changed file together with the flag makes both the quick check and the budget report due at
  // once.
  reply(call_text("write_file", Json{{"path", "a.rs"}, {"text", "x"}}), 10, true);
  tool_ok();
  // The budget closing comes before the quick check.
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseBudgetReport);
  reply("改完了\n【已解决】");
  // Level 1 is the acceptance run, a step the earlier tests without changes didn't go through.
  EXPECT_EQ(as<directive::RunChecks>().level, 1);
  EXPECT_TRUE(logged(texts::kLogBudgetAcceptanceGate));
  checks_done({testing::check("测试", false)});
  ASSERT_TRUE(is<directive::RunChecks>());  // renewed; the round ends with the due quick check
  EXPECT_TRUE(logged(texts::kLogBudgetAcceptanceRed));
  EXPECT_EQ(of<event::Note>().size(), 1u);
  EXPECT_NE(last_text().find("机器验收闸没过"), std::string::npos);
}

TEST_F(Budget, LandingGapsInTheBudgetRoundRenewTheWindow) {
  start(runner_setup("改代码", true));
  to_first_turn();
  reply(call_text("write_file", Json{{"path", "a.rs"}, {"text", "x"}}), 10, true);
  tool_ok();
  reply("改完了\n【已解决】");
  // An empty result list holds no failure, so the engine moves on to the git probe.
  checks_done({});
  ASSERT_TRUE(is<directive::ProbeGit>());
  git({"1 个文件没提交（a.rs）"}, 1);
  EXPECT_TRUE(logged(texts::kLogBudgetLandingRed));
  EXPECT_EQ(of<event::Note>().size(), 1u);
  EXPECT_EQ(engine.landing_bounces, 1u);
}

TEST_F(Budget, WindowStatsAndTheirText) {
  struct Case {
    std::uint64_t used, start, cached;
    std::uint32_t actions;
    const char* json;
    const char* number;
  };
  const Case cases[] = {
      {123456, 0, 61000, 7, R"({"actions":7,"cached_pct":49,"cached_tokens":61000,"window_tokens":123456})", "12.3"},
      {500, 500, 0, 0, R"({"actions":0,"cached_pct":0,"cached_tokens":0,"window_tokens":0})", "0.0"},
      {100, 500, 0, 0, R"({"actions":0,"cached_pct":0,"cached_tokens":0,"window_tokens":0})", "0.0"},
      {129999, 0, 0, 0, R"({"actions":0,"cached_pct":0,"cached_tokens":0,"window_tokens":129999})", "13.0"},
  };
  // The percentage is rounded down: 61000 of 123456 is 49.4 and gives 49. The text is rounded to
  // the nearest tenth, so 129999 becomes 13.0. A start beyond the used tokens counts as an empty
  // window, not as a wrapped difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Engine e = engine_new(EngineSetup{});
    e.tokens_used = c.used;
    e.window_start_tokens = c.start;
    e.window_cached_tokens = c.cached;
    e.window_actions = c.actions;
    EXPECT_EQ(dump_json(window_stats(e)), c.json);
    EXPECT_EQ(ten_thousands_text(c.used > c.start ? c.used - c.start : 0), c.number);
  }
  Engine huge = engine_new(EngineSetup{});
  huge.tokens_used = 10;
  huge.window_cached_tokens = UINT64_MAX;
  // The share isn't held to 100, and with these extreme counters it ends at the largest 64-bit
  // value instead of wrapping.
  EXPECT_EQ(window_stats(huge)["cached_pct"].get<std::uint64_t>(), UINT64_MAX);
}

TEST_F(Budget, AServiceThatAlwaysSaysExhaustedKeepsClosing) {
  start_with(0, 0, 0);
  read_round(10, true);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(engine.phase, kPhaseBudgetReport);
    // The report renews the window, and the flag in the same reply closes it again, so the next
    // pass finds the engine back in the report phase.
    reply("还没完\n【进行中】", 10, true);
    ASSERT_TRUE(is<directive::CallModel>());
  }
  // Each renewal is reported; the runner is the one to bound this.
  EXPECT_EQ(of<event::Note>().size(), 1u);
}

TEST_F(Budget, CountersSaturate) {
  // With limit and step both at the maximum, a plain addition anywhere below would wrap to a small
  // number and change the outcome.
  start_with(UINT64_MAX, UINT64_MAX, 0);
  reply("读" + call_text("read_file", Json{{"path", "a"}}), UINT64_MAX);
  tool_ok();
  EXPECT_EQ(engine.tokens_used, UINT64_MAX);
  ASSERT_EQ(engine.phase, kPhaseBudgetReport);
  reply("没完\n【进行中】", UINT64_MAX);
  // The renewal adds the step to a limit that is already full, and the sum stays there.
  EXPECT_EQ(engine.budget_limit, UINT64_MAX);
  EXPECT_EQ(of<event::QuotaNotice>().at(0).used, UINT64_MAX);
}

}  // namespace
}  // namespace pellix::exec
