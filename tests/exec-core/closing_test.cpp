/*
 * Plays scripted model replies into the scenario engine and checks how a run closes: which replies
 * finish the task, which are bounced back to the model and which start checks first. A test calls
 * start and to_first_turn before its first reply, then reads the directive the engine answered
 * with and the state left in engine.
 */
#include "exec-core/src/closing.hpp"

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

TEST_F(EngineScenario, ChatLaneConcludesWithOrWithoutAMarker) {
  // In the chat lane even the in-progress marker gives a conclusive finish, and it is stripped
  // from the message shown.
  for (const char* text : {"好的【进行中】", "好的"}) {
    SCOPED_TRACE(text);
    start(runner_setup("聊", false, true), true);
    to_first_turn();
    reply(text);
    EXPECT_TRUE(std::get<TaskDone>(as<directive::Finish>().outcome).conclusive);
    EXPECT_EQ(messages(), std::vector<std::string>{"好的"});
  }
}

// Both items are done and name a file, so the directive lists two deliverables although no check
// command was set. A write earlier in the run gives level 1, no write gives level 2.
TEST_F(EngineScenario, DeliverablesStartChecksAtTheLevelOfTheChanges) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    start(runner_setup("出报告和安装包", false));
    to_first_turn();
    set_checklist({{"done", "写 报告.docx"}, {"done", "打包 app-release.apk"}});
    if (changed) {
      reply(call_text("write_file", Json{{"path", "build.gradle"}, {"text", "x"}}));
      tool_ok();
      checks_done({});
    }
    reply("都好了\n【已解决】");
    const auto& run = as<directive::RunChecks>();
    EXPECT_EQ(run.level, changed ? 1 : 2);
    EXPECT_EQ(run.deliverables, (std::vector<std::string>{"报告.docx", "app-release.apk"}));
    EXPECT_TRUE(run.checks.empty());
    EXPECT_EQ(engine.held_reply, "都好了");
  }
}

TEST_F(EngineScenario, SolvedWithoutChecklistOrChangesGoesStraightToLanding) {
  start(runner_setup("解释一下这个函数", false));
  to_first_turn();
  reply("它做的是排序。\n【已解决】");
  const auto& done = std::get<TaskDone>(as<directive::Finish>().outcome);
  EXPECT_TRUE(done.conclusive);
  EXPECT_TRUE(done.landed);
  EXPECT_TRUE(done.verify.empty());
}

TEST_F(EngineScenario, InProgressWithOpenItemsBouncesThenConcludes) {
  start(runner_setup("整理", false));
  to_first_turn();
  // Four items are open, three pending and one doing. The log counts all 4, but the text sent to
  // the model names the first three, so 五 is left out.
  set_checklist({{"done", "一"}, {"pending", "二"}, {"pending", "三"}, {"doing", "四"}, {"pending", "五"}});
  reply("卡住了\n【进行中】");
  ASSERT_TRUE(is<directive::CallModel>());
  EXPECT_TRUE(logged("进行中收口打回：清单还有 4 项没勾完，接着干"));
  EXPECT_NE(last_text().find("还有 4 项没勾完：二；三；四。"), std::string::npos);
  reply("还是卡住\n【进行中】");
  const auto& done = std::get<TaskDone>(as<directive::Finish>().outcome);
  EXPECT_FALSE(done.conclusive);
  EXPECT_TRUE(logged(texts::kLogBounceNoActionInProgress));
  EXPECT_EQ(messages(), std::vector<std::string>{"还是卡住"});  // shown once, as progress
}

TEST_F(EngineScenario, ATurnWithCallsRestartsTheTextOnlyCount) {
  start(runner_setup("查", false));
  to_first_turn();
  reply("想想");
  reply("再想想");
  reply(call_text("read_file", Json{{"path", "a"}}));
  tool_ok();
  // Two text-only replies came before the read_file turn; without the reset this one would make
  // the count 3.
  reply("又想想");
  EXPECT_TRUE(is<directive::CallModel>());
  EXPECT_EQ(engine.textonly_turns, 1u);
}

TEST_F(EngineScenario, HabitNoteComesBeforeAnExhaustedBudget) {
  start(runner_setup("笔记", false), false, {HabitSpec{"instruction", Json{{"instruction", "归档"}}}});
  to_first_turn();
  reply("好了\n【已解决】");
  ASSERT_TRUE(engine.habit_round);
  // The empty note is replaced by kHabitDefaultNote, so the habit round still ends with a text to
  // show.
  reply(call_text("finish_habit", Json{{"note", ""}}), 10, true);
  ASSERT_TRUE(is<directive::Finish>());
  EXPECT_EQ(of<event::HabitText>().at(0).text, texts::kHabitDefaultNote);
}

}  // namespace
}  // namespace pellix::exec
