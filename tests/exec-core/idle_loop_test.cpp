/*
 * Feeds made-up tool outcomes to break_idle_loop and checks the reminders it appends to the ledger
 * and the events it queues. GoogleTest builds a new fixture for each test, so ring, runs and
 * counters start fresh, and the order of step calls within a test is its scenario.
 */
#include "exec-core/src/idle_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {
namespace {

class IdleLoop : public ::testing::Test {
 protected:
  // One outcome; returns the reminder texts it appended, in order.
  std::vector<std::string> step(const std::string& tool, const Json& args, const std::string& result) {
    // Whatever lies past the old size was added by this one outcome. The tool result itself is not
    // fed to the ledger here, so it does not show up among the reminders.
    const std::size_t before = engine.ledger.size();
    break_idle_loop(engine, tool, args, ToolOutcome::success(Json(result)));
    std::vector<std::string> added;
    for (std::size_t i = before; i < engine.ledger.size(); ++i) added.push_back(engine.ledger[i]["text"]);
    return added;
  }
  std::vector<std::string> logs() {
    std::vector<std::string> out;
    for (const auto& ev : engine.events)
      if (const auto* l = std::get_if<event::Log>(&ev)) out.push_back(l->text);
    return out;
  }
  // An empty return means the key is absent, which is what a comparison with "" asserts.
  std::string key_in_ring(const std::string& key) {
    for (const auto& [k, h] : engine.idle_ring)
      if (k == key) return k;
    return "";
  }
  Engine engine;
  const Json a = Json{{"path", "a"}};
  const Json b = Json{{"path", "b"}};
};

using Reminders = std::vector<std::string>;

TEST_F(IdleLoop, ThreeIdenticalPairsGiveTheRingReminderThenAFourthTheSameResultOne) {
  EXPECT_EQ(step("read_file", a, "x"), Reminders{});
  EXPECT_EQ(step("read_file", a, "x"), Reminders{});
  EXPECT_EQ(step("read_file", a, "x"), Reminders{std::string(texts::kRingReminder)});
  EXPECT_EQ(logs(), std::vector<std::string>{std::string(texts::kLogRing)});
  // The ring reminder also clears the repeated pair from the ring and the same-call run. The
  // result run goes on, so the fourth x brings it to 4 and sets off the same-result reminder.
  EXPECT_EQ(key_in_ring(idle_call_key("read_file", a)), "");
  EXPECT_EQ(engine.same_call_run, 0u);
  EXPECT_EQ(step("read_file", a, "x"), Reminders{std::string(texts::kSameResultReminder)});
}

TEST_F(IdleLoop, SameCallWithChangingResultsGivesTheSameCallReminder) {
  EXPECT_EQ(step("run_cmd", a, "1"), Reminders{});
  EXPECT_EQ(step("run_cmd", a, "2"), Reminders{});
  // The results differ, so neither the ring nor the result run can fire; the third call in a row
  // with one key does. This rule queues no log.
  EXPECT_EQ(step("run_cmd", a, "3"), Reminders{std::string(texts::kSameCallReminder)});
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(step("run_cmd", a, "4"), Reminders{});  // a new run starts at 1
}

TEST_F(IdleLoop, RingCatchesRepeatsWithOtherCallsBetween) {
  EXPECT_EQ(step("read_file", a, "x"), Reminders{});
  EXPECT_EQ(step("list_files", b, "1"), Reminders{});
  EXPECT_EQ(step("read_file", a, "x"), Reminders{});
  EXPECT_EQ(step("list_files", b, "2"), Reminders{});
  // The pair occurs at outcomes 1, 3 and 5. The list_files calls break both consecutive runs, so
  // the reminder has to come from the ring's count.
  EXPECT_EQ(step("read_file", a, "x"), Reminders{std::string(texts::kRingReminder)});
}

TEST_F(IdleLoop, RingForgetsPairsOlderThanEightOutcomes) {
  step("read_file", a, "x");
  step("read_file", a, "x");
  // Seven fillers with distinct arguments and results trip no rule themselves. With the two calls
  // above they make nine outcomes, one more than eight.
  for (int i = 0; i < 7; ++i) step("list_files", Json{{"i", i}}, std::to_string(i));
  // The first pair has left the ring: only two equal pairs remain.
  EXPECT_EQ(step("read_file", a, "x"), Reminders{});
}

TEST_F(IdleLoop, FourEqualResultsFromDifferentCalls) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(step("t" + std::to_string(i), a, "same"), Reminders{});
  EXPECT_EQ(step("t3", a, "same"), Reminders{std::string(texts::kSameResultReminder)});
  EXPECT_EQ(logs(), std::vector<std::string>{std::string(texts::kLogSameResult)});
  // Firing clears the stored hash, so t4 is the first of a new run although its result is the same
  // text.
  EXPECT_FALSE(engine.last_result_hash.has_value());
  EXPECT_EQ(step("t4", a, "same"), Reminders{});
  EXPECT_EQ(engine.same_result_run, 1u);
}

TEST_F(IdleLoop, FailuresHashTheirTextAndDifferFromTheSameTextAsValue) {
  // A failure text and a success holding that text as a string have different result texts.
  EXPECT_NE(idle_result_hash(ToolOutcome::failure("x")), idle_result_hash(ToolOutcome::success(Json("x"))));
  EXPECT_EQ(idle_result_hash(ToolOutcome::failure("x")), idle_result_hash(ToolOutcome::failure("x")));
  EXPECT_EQ(idle_call_key("read_file", Json{{"b", 1}, {"a", "中"}}), "read_file{\"a\":\"中\",\"b\":1}");
}

TEST_F(IdleLoop, ProgressNudgeEveryFortyActions) {
  const std::string nudge = fill(texts::kProgressNudge, 40);
  for (int segment = 1; segment <= 3; ++segment) {
    for (int i = 1; i < 40; ++i) {
      // n runs from 101 to 139, then 201 to 239 and 301 to 339, so no call or result repeats and
      // the other rules stay quiet.
      const auto added = step("t", Json{{"n", segment * 100 + i}}, std::to_string(segment * 100 + i));
      ASSERT_TRUE(added.empty()) << i;
    }
    // Leaves just the events of the 40th action, which must be log, progress and checkpoint in
    // this order.
    engine.events.clear();
    EXPECT_EQ(step("t", Json{{"n", segment}}, "last" + std::to_string(segment)), Reminders{nudge});
    EXPECT_EQ(logs(), std::vector<std::string>{fill(texts::kLogProgress, segment, segment * 40)});
    ASSERT_EQ(engine.events.size(), 3u);
    const auto* progress = std::get_if<event::Progress>(&engine.events[1]);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->data["actions"], segment * 40);
    EXPECT_TRUE(std::holds_alternative<event::Checkpoint>(engine.events[2]));
  }
  EXPECT_EQ(engine.window_actions, 120u);
}

TEST_F(IdleLoop, RemindersOfOneOutcomeComeRingSameResultNudge) {
  for (int i = 0; i < 36; ++i) step("t", Json{{"n", i}}, std::to_string(i));
  step("read_file", a, "R");
  step("list_files", b, "R");
  step("read_file", a, "R");
  // Outcome 40 meets three rules at once: the pair was seen at 37, 39 and 40, R is the fourth
  // equal result, and 40 actions are reached. The same-call run is just 2, because list_files came
  // at 38.
  EXPECT_EQ(step("read_file", a, "R"),
            (Reminders{std::string(texts::kRingReminder), std::string(texts::kSameResultReminder),
                       fill(texts::kProgressNudge, 40)}));
}

TEST_F(IdleLoop, EveryOutcomeQueuesExactlyOneCheckpoint) {
  for (int i = 0; i < 10; ++i) step("read_file", a, "x");
  int checkpoints = 0;
  for (const auto& ev : engine.events) checkpoints += std::holds_alternative<event::Checkpoint>(ev);
  EXPECT_EQ(checkpoints, 10);
  EXPECT_EQ(engine.actions, 10u);
}

}  // namespace
}  // namespace pellix::exec
