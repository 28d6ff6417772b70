/*
 * Checks how compact_context turns the ledger into the view sent to the model and when it shrinks
 * old tool results to stay near ctx_target. The fixture feeds ledger entries, runs one turn, then
 * reads the view, the events and the lock fields that carry over to the next turn. A first
 * overflow switches the lock on; from then on the view may only grow at its end until a later
 * threshold starts the next compaction. downgrade_levels, which picks the entries to shrink, is
 * also tested alone, and malformed saved entries must pass through the same path.
 */
#include "exec-core/src/compaction.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exec-core/src/idle_loop.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {
namespace {

// A plain user text cannot be shrunk, so its length fixes the view size exactly. Only the text
// counts towards that size, not the role or the JSON around it.
Json user_text(std::size_t chars, char c = 'a') { return Json{{"role", "user"}, {"text", std::string(chars, c)}}; }

class Compaction : public ::testing::Test {
 protected:
  // Events are cleared before the call, so logs() afterwards covers this turn alone.
  std::vector<Json> turn() {
    engine.events.clear();
    auto d = compact_context(engine, 0);
    return std::get<directive::CallModel>(d).view;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& ev : engine.events)
      if (const auto* l = std::get_if<event::Log>(&ev)) out.push_back(l->text);
    return out;
  }
  void add_result(std::size_t body_chars) {
    feed_tool_result(engine, "read_file", Json{{"path", "f"}}, ToolOutcome::success(Json(std::string(body_chars, 'r'))));
  }
  Engine engine;
};

TEST_F(Compaction, SmallViewRendersUnchangedThenTheFirstOverflowLocks) {
  engine.ledger = {user_text(500)};
  const auto view = turn();
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0], engine.ledger[0]);
  EXPECT_TRUE(engine.events.empty());
  EXPECT_FALSE(engine.ctx_lock_on);

  engine.ledger.push_back(user_text(29501, 'b'));
  // Ten actions are 30 away from the next multiple of forty, too far for the hold tested below to
  // delay the lock.
  engine.actions = 10;
  turn();
  EXPECT_TRUE(engine.ctx_lock_on);
  // 500 + 29501 = 30001 characters, and 30001 less the target of 21000 gives the 9001 in the log
  // line.
  EXPECT_EQ(engine.ctx_locked, 30001u);
  EXPECT_EQ(logs(), (std::vector<std::string>{std::string(texts::kLogLockOn), fill(texts::kLogOverTarget, 9001)}));
}

// The lock is put off while at most three actions remain to the next multiple of forty: at 37
// there are 3 left, at 79 there is 1, but at 36 there are 4 and at 40 a full forty again. The hold
// also has a size limit: 36000 may still wait, 36001 locks even with two actions left.
TEST_F(Compaction, HoldsNearTheFortyActionBoundary) {
  struct Case {
    std::size_t size;
    std::uint32_t actions;
    bool held;
  };
  for (const Case c : {Case{33000, 38, true}, Case{33000, 37, true}, Case{33000, 79, true}, Case{33000, 36, false},
                       Case{33000, 40, false}, Case{36000, 39, true}, Case{36001, 38, false}}) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.actions);
    engine = Engine{};
    engine.ledger = {user_text(c.size)};
    engine.actions = c.actions;
    turn();
    EXPECT_EQ(engine.ctx_lock_on, !c.held);
    if (c.held) EXPECT_EQ(logs(), std::vector<std::string>{fill(texts::kLogHold, c.size, 40 - c.actions % 40)});
  }
}

// The threshold depends on the size at the last lock: 12000 compacts at 36000 and 25000 at 40000,
// and reaching the threshold exactly is enough. A single user text cannot shrink, so after a
// compaction ctx_locked equals the full size.
TEST_F(Compaction, LockedViewGrowsUntilTheThreshold) {
  struct Case {
    std::uint64_t locked;
    std::size_t size;
    bool compacts;
  };
  for (const Case c : {Case{12000, 35999, false}, Case{12000, 36000, true}, Case{25000, 39999, false},
                       Case{25000, 40000, true}}) {
    SCOPED_TRACE(testing::Message() << c.locked << " / " << c.size);
    engine = Engine{};
    engine.ctx_lock_on = true;
    engine.ctx_locked = c.locked;
    engine.ledger = {user_text(c.size)};
    turn();
    EXPECT_EQ(engine.ctx_locked, c.compacts ? c.size : c.locked);
    EXPECT_EQ(engine.events.empty(), !c.compacts);
  }
}

TEST(DowngradeLevels, OldestFirstStraightToTheAllowedLevel) {
  std::vector<Json> base;
  Engine e;
  for (int i = 0; i < 10; ++i) feed_tool_result(e, "t", Json::object(), ToolOutcome::success(Json(std::string(2000, 'x'))));
  base = e.ledger;
  // entry_sizes gives the size of one entry at level 0 (full), 1 and 2, so s[0] - s[2] is what
  // taking one result to the lowest level saves.
  const auto s = entry_sizes(base[0]);
  std::uint64_t total = 0;
  for (const auto& entry : base) total += entry_sizes(entry)[0];

  {
    SCOPED_TRACE("stops at the first entry after which the view is at the target");
    auto ledger = base;
    // The target is two full savings below the total. The two oldest entries each go straight to
    // level 2, which counts as two steps per entry, so 4 steps in all.
    const Downgrade d = downgrade_levels(ledger, 0, total - 2 * (s[0] - s[2]));
    EXPECT_EQ(d.steps, 4u);
    EXPECT_EQ(d.over, 0u);
    EXPECT_EQ(ledger[0]["lvl"], 2);
    EXPECT_EQ(ledger[1]["lvl"], 2);
    for (int i = 2; i < 10; ++i) EXPECT_FALSE(ledger[i].contains("lvl")) << i;
  }
  {
    SCOPED_TRACE("all the way: the third to sixth newest at most 1, the two newest never");
    auto ledger = base;
    const Downgrade d = downgrade_levels(ledger, 0, 0);
    // Entries 0 to 3 take two steps each and entries 4 to 7 one step each: 8 + 4 = 12.
    EXPECT_EQ(d.steps, 12u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ledger[i]["lvl"], 2) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(ledger[i]["lvl"], 1) << i;
    EXPECT_FALSE(ledger[8].contains("lvl"));
    EXPECT_FALSE(ledger[9].contains("lvl"));
    // With a target of 0 everything that remains is over it, so over is the sum of the sizes left
    // after the downgrade.
    EXPECT_EQ(d.over, 4 * s[2] + 4 * s[1] + 2 * s[0]);
  }
  {
    SCOPED_TRACE("at or below the high mark nothing changes");
    auto ledger = base;
    // The second argument is the high mark that starts the work. At exactly that size nothing
    // runs, and over stays 0 even though the target of 0 is far below.
    const Downgrade d = downgrade_levels(ledger, total, 0);
    EXPECT_EQ(d.steps, 0u);
    EXPECT_EQ(d.over, 0u);
    EXPECT_EQ(ledger, base);
  }
  {
    SCOPED_TRACE("entries that cannot shrink are never touched; a level-1 entry rises by one step");
    auto ledger = base;
    ledger[0]["pin"] = "report";
    ledger[1] = Json{{"role", "user"}, {"text", "（早先的 t() 结果已省略以控制上下文；当时执行成功，要再看用 recall 工具）"}};
    ledger[2] = user_text(3000);
    ledger[3]["lvl"] = 1;
    const Downgrade d = downgrade_levels(ledger, 0, 0);
    EXPECT_FALSE(ledger[0].contains("lvl"));
    EXPECT_FALSE(ledger[1].contains("lvl"));
    EXPECT_FALSE(ledger[2].contains("lvl"));
    EXPECT_EQ(ledger[3]["lvl"], 2);
    // Entries 0 to 2 are skipped as a pinned result, a short placeholder text and a user text.
    // Entry 3 goes from level 1 to 2 in one step, and entries 4 to 7 take one step each.
    EXPECT_EQ(d.steps, 1u + 4u);
  }
}

// Results can shrink but the task text cannot, so the view stays over the target whatever is done.
// With 40000 characters the overshoot stays within 30000 and is just logged; with 60000 it is at
// least 39000, so a reminder also goes into the ledger.
TEST_F(Compaction, OversizedTaskTextIsSentOverTheTargetWithOneCeilingReminder) {
  struct Case {
    std::size_t task_chars;
    bool ceiling;
  };
  for (const Case c : {Case{40000, false}, Case{60000, true}}) {
    SCOPED_TRACE(c.task_chars);
    engine = Engine{};
    engine.ledger = {user_text(c.task_chars, 't')};
    for (int i = 0; i < 10; ++i) add_result(2000);
    const std::size_t before = engine.ledger.size();
    turn();
    const std::uint64_t over = engine.ctx_locked - engine.ctx_target;
    EXPECT_GT(over, 0u);
    const auto lines = logs();
    EXPECT_NE(std::find(lines.begin(), lines.end(), fill(texts::kLogOverTarget, over)), lines.end());
    EXPECT_EQ(engine.ledger.size(), before + (c.ceiling ? 1 : 0));
    EXPECT_EQ(engine.ceiling_noted, c.ceiling);
    if (c.ceiling) {
      EXPECT_EQ(engine.ledger.back()["text"], fill(texts::kCeilingReminder, over));
      EXPECT_EQ(lines.back(), fill(texts::kLogCeiling, over));
      ASSERT_TRUE(std::holds_alternative<event::Note>(engine.events.back()));
      EXPECT_EQ(std::get<event::Note>(engine.events.back()).text, texts::kNoteCeiling);

      // Still far over after more growth: the over line again, no second reminder.
      engine.ledger.push_back(user_text(16000, 'u'));
      turn();
      // The two extra entries are the first reminder and the text just pushed.
      EXPECT_EQ(engine.ledger.size(), before + 2);
      EXPECT_EQ(logs().back(), fill(texts::kLogOverTarget, engine.ctx_locked - engine.ctx_target));
    }
  }
}

TEST_F(Compaction, RenewalSuffixFromTheSecondCompactionOn) {
  engine.ledger = {user_text(100)};
  // 100 + 16 * 1900 is already 30500 characters before any result header, enough for the first
  // overflow.
  for (int i = 0; i < 16; ++i) add_result(1900);
  turn();
  const auto first = logs();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].starts_with("上下文降档 ")) << first[0];
  EXPECT_TRUE(first[0].ends_with("（一次压透，压回 21000 字目标线）"));
  EXPECT_EQ(first[1], texts::kLogLockOn);
  EXPECT_LE(engine.ctx_locked, engine.ctx_target);

  for (int i = 0; i < 14; ++i) add_result(1900);
  turn();
  const auto second = logs();
  // The lock is already on, so kLogLockOn is not repeated; the suffix on the downgrade line marks
  // the renewal instead.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].ends_with("（一次压透，压回 21000 字目标线，锁定续期）")) << second[0];
}

// A view of exactly ctx_high does not lock yet. The reminder needs more than 30000 over
// ctx_target: 93000 - 63000 is exactly 30000 and gives none, one character more gives it.
TEST_F(Compaction, LocalModelWatermarks) {
  auto local = [this](std::size_t view_chars) {
    engine = Engine{};
    engine.ctx_high = 90000;
    engine.ctx_target = 63000;
    engine.ctx_hold_max = 108000;
    engine.ctx_slack = 45000;
    engine.ledger = {user_text(view_chars)};
    turn();
  };
  local(90000);
  EXPECT_FALSE(engine.ctx_lock_on);
  EXPECT_TRUE(engine.events.empty());
  local(93000);  // 30000 over the target: no reminder yet
  EXPECT_TRUE(engine.ctx_lock_on);
  EXPECT_FALSE(engine.ceiling_noted);
  local(93001);
  EXPECT_TRUE(engine.ceiling_noted);
}

TEST_F(Compaction, SetsThePhase) {
  engine.ledger = {user_text(10)};
  compact_context(engine, kPhaseBudgetReport);
  EXPECT_EQ(engine.phase, kPhaseBudgetReport);
}

// Between two compactions every view handed to the model is a byte-exact
// prefix of the next one, over a long dialogue with pins coming and going.
TEST_F(Compaction, ViewOnlyGrowsAtItsEndBetweenCompactions) {
  engine.outward_tools = {"web_fetch"};
  // Lower marks keep the run short while results and prose still cross
  // their own thresholds (2000 and 400 characters).
  engine.ctx_high = 9000;
  engine.ctx_target = 6300;
  engine.ctx_hold_max = 10800;
  engine.ctx_slack = 9000;
  engine.ledger = {user_text(300, 't')};
  std::mt19937 rng(7);
  // Both ends are included. The fixed seed and the plain modulo make the dialogue the same on
  // every run, which a standard distribution would not promise across libraries.
  auto pick = [&](std::size_t lo, std::size_t hi) { return lo + rng() % (hi - lo + 1); };
  std::vector<std::string> previous;
  int compactions = 0, append_only_turns = 0, reports = 0, todos = 0;
  for (int round = 0; round < 120; ++round) {
    const auto view = turn();
    std::vector<std::string> now;
    for (const auto& m : view) now.push_back(dump_json(m));
    bool downgraded = false;
    // Only a turn that logs a downgrade may rewrite earlier entries. A turn that merely logs
    // something else is still held to the prefix rule.
    for (const auto& l : logs()) downgraded |= l.starts_with("上下文降档");
    if (downgraded) {
      ++compactions;
    } else if (!previous.empty()) {
      ++append_only_turns;
      ASSERT_GE(now.size(), previous.size()) << round;
      for (std::size_t i = 0; i < previous.size(); ++i) ASSERT_EQ(now[i], previous[i]) << "round " << round << " entry " << i;
    }
    // Updated after a compaction too, so the rewritten view becomes the base for the next
    // comparison.
    previous = now;

    // The model's reply, then what it leads to.
    const std::string prose(pick(10, 600), 'p');
    const int kind = static_cast<int>(rng() % 10);
    const std::string call = kind == 0 ? "{\"tool\":\"report\"}" : kind == 1 ? "```json\n{\"tool\":\"todo\"}\n```" : "{\"tool\":\"read_file\"}";
    engine.ledger.push_back(Json{{"role", "assistant"}, {"text", prose + call}});
    if (kind == 0) {
      ++reports;
      pin_latest_assistant(engine, kPinReport, 5);
      feed_tool_result(engine, "report", Json{{"text", "进展"}}, ToolOutcome::success(Json("已交底")));
      break_idle_loop(engine, "report", Json{{"text", "进展"}}, ToolOutcome::success(Json("已交底")));
    } else if (kind == 1) {
      ++todos;
      pin_latest_assistant(engine, kPinTodo, 1);
      if (rng() % 2) pin_latest_assistant(engine, kPinReport, 5);  // relabel the same turn
      feed_tool_result(engine, "todo", Json::object(), ToolOutcome::success(Json("清单已更新")));
      break_idle_loop(engine, "todo", Json::object(), ToolOutcome::success(Json("清单已更新")));
    } else {
      for (std::size_t k = pick(1, 3); k-- > 0;) {
        const std::string tool = rng() % 4 == 0 ? "web_fetch" : "read_file";
        // With five possible values the same call comes back often, which gives break_idle_loop
        // repeated calls to react to.
        const Json args{{"n", static_cast<int>(rng() % 5)}};
        const ToolOutcome outcome = rng() % 6 == 0 ? ToolOutcome::failure(std::string(pick(5, 2000), 'e'))
                                                   : ToolOutcome::success(Json(std::string(pick(5, 2600), 'o')));
        feed_tool_result(engine, tool, args, outcome);
        break_idle_loop(engine, tool, args, outcome);
      }
    }
    if (rng() % 15 == 0) engine_push_messages(engine, {user_text(pick(5, 400), 'm')});
  }
  RecordProperty("compactions", compactions);
  RecordProperty("append_only_turns", append_only_turns);
  // These floors keep the test from passing emptily: without enough compactions, append-only turns
  // and pins the prefix check would hardly be exercised.
  EXPECT_GE(compactions, 10);
  EXPECT_GT(append_only_turns, 60);
  EXPECT_GT(reports, 6);
  EXPECT_GT(todos, 6);
}

}  // namespace
}  // namespace pellix::exec

namespace pellix::exec {
namespace {

// Saved dialogues are outside input: entries of any shape must pass through.
TEST(OddEntries, DoNotCrashTheLedgerOrTheCompaction) {
  EngineSetup setup;
  setup.inputs = {Json(5), Json::array(), Json(nullptr), Json{{"role", 3}, {"text", Json{{"a", 1}}}, {"lvl", "x"}},
                  Json{{"role", "assistant"}, {"text", std::string("\xFF\xFE{\"tool\"", 9)}, {"pin", 1}},
                  Json{{"role", "user"}, {"text", std::string(40000, 'x')}}};
  Engine e = engine_new(setup);
  feed_tool_result(e, std::string("\xC3", 1), Json::object(), ToolOutcome::failure(std::string("\xE2\x80", 2)));
  // The odd inputs do not count as tool results, so the only one to recall is the failure fed just
  // before.
  EXPECT_EQ(recall_result(e, 2).error(), "账本里一共 1 条工具结果，没有倒数第 2 条");
  EXPECT_TRUE(recall_result(e, 1).ok());
  pin_latest_assistant(e, kPinReport, 5);
  const auto d = compact_context(e, 0);
  const auto& view = std::get<directive::CallModel>(d).view;
  // Each ledger entry must have its counterpart in the view, so malformed entries may not be
  // dropped.
  EXPECT_EQ(view.size(), e.ledger.size());
  EXPECT_EQ(view[0], Json(5));
  // Serialising is the last place where broken UTF-8 could throw, so each entry is dumped although
  // the text is not compared.
  for (const auto& m : view) (void)dump_json(m);
}

}  // namespace
}  // namespace pellix::exec
