#include "exec-core/src/habits.hpp"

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

HabitSpec habit(std::string kind, Json params = Json::object()) { return HabitSpec{std::move(kind), std::move(params)}; }
HabitSpec instruction(std::string phrase) { return habit("instruction", Json{{"instruction", std::move(phrase)}}); }

class Habits : public EngineScenario {
 protected:
  void conclude_with(std::vector<HabitSpec> habits, bool chat = false) {
    start(runner_setup("整理一下笔记", false, chat), chat, std::move(habits));
    to_first_turn();
    reply("整理好了\n【已解决】");
  }
};

TEST_F(Habits, RunnerHabitThenInstructionRoundThenFinishWithTheHeldOutcome) {
  conclude_with({habit("auto_commit"), instruction("部署上线")});
  EXPECT_EQ(as<directive::RunHabit>().habit.kind, "auto_commit");
  EXPECT_EQ(engine.phase, kPhaseRunner);
  EXPECT_EQ(messages(), std::vector<std::string>{"整理好了"});
  const std::uint64_t tokens_at_close = engine.tokens_used;

  step(input::HabitDone{"已提交 abc123", true, true});
  ASSERT_TRUE(is<directive::CallModel>());
  ASSERT_EQ(of<event::HabitText>().size(), 1u);
  EXPECT_EQ(of<event::HabitText>()[0].text, "已提交 abc123");
  EXPECT_EQ(entry_text_at(1), "[收尾惯例] 已提交 abc123");
  EXPECT_NE(last_text().find("现在按用户此前授权的惯例执行：部署上线。"), std::string::npos);
  EXPECT_TRUE(logged("收尾惯例轮：部署上线"));

  reply("部署" + call_text("run_cmd", Json{{"command", "deploy"}}), 50);
  ASSERT_TRUE(is<directive::RunTool>());
  tool_ok();
  ASSERT_TRUE(is<directive::CallModel>());  // no quick check and no budget in a habit round
  reply("完成" + call_text("finish_habit", Json{{"note", "  已部署到线上  "}}));
  const auto& finish = as<directive::Finish>();
  ASSERT_EQ(of<event::HabitText>().size(), 1u);
  EXPECT_EQ(of<event::HabitText>()[0].text, "已部署到线上");
  EXPECT_EQ(std::get<TaskDone>(finish.outcome).tokens, tokens_at_close);
  EXPECT_TRUE(std::get<TaskDone>(finish.outcome).conclusive);
  EXPECT_FALSE(engine.habit_round);
}

TEST_F(Habits, SkippedAndPhraselessHabitsAreLoggedAndPassedOver) {
  conclude_with({habit("deploy_magic"), instruction(" \u3000"), habit("instruction", Json{{"instruction", 5}})});
  ASSERT_TRUE(is<directive::RunHabit>());
  step(input::HabitDone{"不支持的惯例", false, false});
  ASSERT_TRUE(is<directive::Finish>());
  EXPECT_TRUE(logged("收尾惯例跳过：不支持的惯例"));
  EXPECT_EQ(logs().size(), 3u);  // the skip, then two phraseless habits
  EXPECT_TRUE(logged(texts::kLogHabitNoPhrase));
  EXPECT_TRUE(of<event::HabitText>().empty());
}

TEST_F(Habits, TextOnlyRepliesInARoundGetTwoRemindersThenTheFallbackNote) {
  conclude_with({instruction("发周报")});
  ASSERT_TRUE(is<directive::CallModel>());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    reply("我在发周报");
    ASSERT_TRUE(is<directive::CallModel>());
    EXPECT_EQ(last_text(), texts::kHabitNudge);
  }
  reply("发完了【已解决】");
  ASSERT_TRUE(is<directive::Finish>());
  EXPECT_TRUE(logged(texts::kLogHabitNudgeCap));
  ASSERT_EQ(of<event::HabitText>().size(), 1u);
  EXPECT_EQ(of<event::HabitText>()[0].text, texts::kHabitFallbackNote);
  EXPECT_EQ(messages(), std::vector<std::string>{"发完了"});
}

TEST_F(Habits, ExhaustedBudgetInARoundDoesNotStartAClosingRound) {
  conclude_with({instruction("发周报")});
  reply("发" + call_text("web_fetch", Json{{"url", "https://a.example"}}), 10, true);
  tool_ok();
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.phase, kPhaseWorking);
  EXPECT_FALSE(engine.budget_exhausted);
}

TEST_F(Habits, ChatLaneAndFailuresFinishWithoutHabits) {
  conclude_with({habit("auto_commit")}, true);
  ASSERT_TRUE(is<directive::Finish>());
  EXPECT_EQ(engine.habits.size(), 1u);

  start(runner_setup("写报告", false), false, {habit("auto_commit")});
  to_first_turn();
  for (int i = 0; i < 4; ++i) reply(std::string(4001, 'e'));
  ASSERT_TRUE(std::holds_alternative<TaskFailed>(as<directive::Finish>().outcome));
  EXPECT_EQ(engine.habits.size(), 1u);
}

TEST_F(Habits, HabitDoneWithNothingHeldFinishesAsLost) {
  start(runner_setup("随便", false));
  to_first_turn();
  step(input::HabitDone{"多余的", true, false});
  const auto& finish = as<directive::Finish>();
  EXPECT_EQ(std::get<TaskFailed>(finish.outcome).text, texts::kHabitStateLost);
  EXPECT_EQ(last_text(), "[收尾惯例] 多余的");
}

TEST_F(Habits, NoHabitsFinishAtOnce) {
  conclude_with({});
  EXPECT_TRUE(std::get<TaskDone>(as<directive::Finish>().outcome).conclusive);
  EXPECT_FALSE(engine.final_outcome);
}

}  // namespace
}  // namespace pellix::exec
