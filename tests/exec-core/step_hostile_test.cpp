// The step cycle under hostile model replies, huge outputs and a very long
// dialogue.
#include "exec-core/src/step.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec-core/src/compaction.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/utf8.hpp"
#include "tests/exec-core/engine_scenario.hpp"

namespace pellix::exec {
namespace {

using testing::call_text;
using testing::EngineScenario;
using testing::runner_setup;

// Reserving the full size first keeps the large cases below from growing the string step by step;
// 50000 copies of an eight-byte unit take 400000 bytes at once.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// One ledger entry as a case expects it: its role, and its text whole or its
// beginning.
struct Expected {
  std::string role;
  std::string text;
  // When false, only the first text.size() bytes of the entry are compared and whatever follows is
  // free to vary.
  bool whole = true;
};

// Builds a prefix expectation, for entries whose tail is long or not the point of the case.
Expected starting(std::string role, std::string text) { return {std::move(role), std::move(text), false}; }

const std::string kNudge = "[系统提醒] 你刚才只说了要干什么，没有带工具调用。";

// Each case starts its own task, sends one bad reply, answers what the engine asks for, and then
// compares the ledger entry by entry. A case passes only if the engine gets back to the model or,
// for the finished case, ends with a conclusive outcome.
TEST_F(EngineScenario, HostileRepliesNeverBreakTheStep) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<Expected> entries;  // after the task's own entry
    bool finished = false;
  };
  // Three malformed sequences: an overlong two-byte form, an encoded surrogate and a five-byte
  // form, 2 + 3 + 5 = 10 bytes.
  const std::string junk("\xc0\xaf\xed\xa0\x80\xf8\x88\x80\x80\x80", 10);
  // Broken bytes stand on both sides of a valid call: a lead byte without its continuation before
  // it, and a three-byte character cut after two bytes behind it. The call must still be found and
  // the reply kept byte for byte.
  const std::string around = "\xff\xfe\xc3 " + call_text("read_file", Json{{"path", "a"}}) + "\xe4\xb8";
  // Two calls whose args are an array and a string. Each is expected to fail with its own tool's
  // message, and the second must still be answered after the first fails.
  const std::string bad_args = "{\"tool\":\"todo\",\"args\":[1,2]}{\"tool\":\"ask_user\",\"args\":\"q\"}";
  // Over-long replies without a call leave the ledger; only the nudge stays.
  const std::vector<Expected> essay_left = {starting("user", kNudge)};
  const Case cases[] = {
      {"deep arrays in args", "{\"tool\":\"read_file\",\"args\":" + repeat("[", 200000) + repeat("]", 200000) + "}",
       essay_left},
      {"endless open braces", repeat("{", 300000), essay_left},
      {"endless call starts", repeat("{\"tool\":", 50000), essay_left},
      {"a megabyte of prose", std::string(1 << 20, 'p'), essay_left},
      {"invalid UTF-8 around a call", around,
       {{"assistant", around}, starting("user", "[工具结果] read_file({\"path\":\"a\"}) 执行成功。\n")}},
      {"invalid UTF-8 only", junk, {{"assistant", junk}, starting("user", kNudge)}},
      {"unclosed DSML",
       "看<｜DSML｜function_calls><｜DSML｜invoke name=\"read_file\"><｜DSML｜parameter name=\"path\">a",
       {{"assistant", "看"}, starting("user", kNudge)}},
      {"a call with a megabyte argument",
       "写" + call_text("write_file", Json{{"path", "a.md"}, {"text", std::string(1 << 20, 'x')}}),
       {starting("assistant", "写{\"tool\":\"write_file\""),
        starting("user", "[工具结果] write_file({\"path\":\"a.md\",\"text\":\"xxx"),
        starting("user", "[系统提醒] 上下文已到硬顶")}},
      {"args not an object", bad_args,
       {{"assistant", bad_args},
        starting("user", "[工具结果] todo([1,2]) 执行失败：" + std::string(texts::kTodoEmpty)),
        starting("user", "[工具结果] ask_user(\"q\") 执行失败：" + std::string(texts::kAskNoQuestion))}},
      {"markers only", "【已解决】【进行中】【已解决】", {{"assistant", "【已解决】【进行中】【已解决】"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    start(runner_setup("改文件", true));
    to_first_turn();
    reply(c.text);
    // Answer whatever was asked until the model is called again or the task ends.
    for (int guard = 0; guard < 8 && !is<directive::CallModel>() && !is<directive::Finish>(); ++guard) {
      // The answers carry invalid bytes too, so tool output and user text are tried along with the
      // model's reply. The guard of 8 turns an engine that keeps asking into a failed check below
      // instead of an endless loop.
      if (is<directive::RunTool>()) tool_ok(Json("\xff 坏字节"));
      else if (is<directive::RunBatch>()) step(input::BatchResults{{ToolOutcome::success(Json(1))}});
      else if (is<directive::RunChecks>()) checks_done({});
      else if (is<directive::AwaitUser>()) user("\xfe");
      else if (is<directive::ProbeGit>()) git({});
      else if (is<directive::RunHabit>()) step(input::HabitDone{"", true, false});
    }
    if (c.finished) {
      ASSERT_TRUE(is<directive::Finish>());
      const auto* done = std::get_if<TaskDone>(&as<directive::Finish>().outcome);
      ASSERT_NE(done, nullptr);
      EXPECT_TRUE(done->conclusive);
    } else {
      EXPECT_TRUE(is<directive::CallModel>());
    }
    // Entry 0 is the task itself, hence the 1. This has to be an ASSERT because the loop below
    // indexes the ledger by the expected count.
    ASSERT_EQ(engine.ledger.size(), 1 + c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const Json& entry = engine.ledger[1 + i];
      const Expected& want = c.entries[i];
      EXPECT_EQ(entry.value("role", ""), want.role);
      const std::string text = entry.value("text", "");
      if (want.whole) EXPECT_EQ(text, want.text);
      else EXPECT_EQ(text.substr(0, want.text.size()), want.text);
    }
  }
}

TEST_F(EngineScenario, HugeOutputsStayBoundedInTheLedgerAndTheEvents) {
  start(runner_setup("看日志", false));
  to_first_turn();
  reply(call_text("read_file", Json{{"path", "huge.log"}}));
  // 8 << 20 is 8388608 characters. Written as a JSON string the output gains two quotes, which
  // gives the 8388610 expected in the event below.
  tool_ok(Json(std::string(8 << 20, 'l')));
  const Json& entry = engine.ledger.back();
  // The shown text is limited in characters, while the stored full text is limited in bytes, with
  // 32 bytes of room above 16384.
  EXPECT_LE(utf8::count_chars(entry.value("text", "")), 1400u);
  EXPECT_LE(entry.value("full", "").size(), 16384u + 32);
  EXPECT_EQ(of<event::Tool>().at(0).body, "输出共 8388610 字");
  tool_fail(std::string(1 << 20, 'e'));  // nothing pending: dropped
  EXPECT_TRUE(of<event::Tool>().empty());
}

// 10000 tool outcomes in 25 model turns of 400 calls each.
TEST_F(EngineScenario, TenThousandOutcomesStayCompactAndBounded) {
  start(runner_setup("整理一万份笔记", false));
  to_first_turn();
  constexpr int kTurns = 25;
  constexpr int kCallsPerTurn = 400;
  std::size_t outcomes = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    std::string text = "继续整理";
    for (int i = 0; i < kCallsPerTurn; ++i) {
      // turn * kCallsPerTurn + i makes every path different, from notes/0.md to notes/9999.md;
      // turn 1 starts at notes/400.md.
      text += call_text("write_file", Json{{"path", "notes/" + std::to_string(turn * kCallsPerTurn + i) + ".md"},
                                           {"text", "x"}});
    }
    reply(text, 100);
    for (int i = 0; i < kCallsPerTurn; ++i) {
      ASSERT_TRUE(is<directive::RunTool>()) << turn << " " << i;
      // Every fiftieth output is long, so 8 of the 400 in a turn have 3000 characters and the rest
      // 200. Compaction therefore meets both sizes.
      const std::size_t size = (outcomes % 50 == 0) ? 3000 : 200;
      tool_ok(Json(std::string(size, static_cast<char>('a' + outcomes % 26))));
      ++outcomes;
    }
    ASSERT_TRUE(is<directive::CallModel>());
  }
  EXPECT_EQ(engine.actions, 10000u);

  const auto& view = as<directive::CallModel>().view;
  ASSERT_EQ(view.size(), engine.ledger.size());
  for (const Json& message : view) EXPECT_LE(utf8::count_chars(message.value("text", "")), 4000u);

  int ceiling = 0;
  for (const Json& entry : engine.ledger) {
    // rfind with position 0 tests for a beginning only. The reminder must occur once in the
    // ledger, however many turns have passed.
    ceiling += entry.value("text", "").rfind("[系统提醒] 上下文已到硬顶", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(ceiling, 1);

  // Everything but the entries added since the last compaction sits at its smallest.
  const std::size_t n = engine.ledger.size();
  constexpr std::size_t kNewest = 800;
  // The newest 800 entries are exempt. Adding kNewest to i, and not subtracting it from n, avoids
  // unsigned wrap-around if the ledger is shorter than that.
  for (std::size_t i = 0; i + kNewest < n; ++i) {
    const Json& entry = engine.ledger[i];
    const auto sizes = entry_sizes(entry);
    const int level = entry_level(entry);
    // entry_level picks the size now in use out of the three. Being no larger than the minimum
    // means that no other level would make the entry smaller.
    EXPECT_LE(sizes[static_cast<std::size_t>(level)], std::min({sizes[0], sizes[1], sizes[2]})) << i;
  }
}

}  // namespace
}  // namespace pellix::exec
