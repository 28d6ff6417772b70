/*
 * Checks the life of a tool result in the ledger: feed_tool_result stores it, render_at_level and
 * render_ledger_entry shorten it as its level rises from 0 to 2, entry_sizes measures the three
 * forms, and recall_result brings the fuller text back. The header line written on storing is
 * parsed again for the short notes, so its wording ties these functions together. The last tests
 * cover pin_latest_assistant, whose pins keep an entry's text from being shortened.
 */
#include "exec-core/src/ledger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {
namespace {

// Repeats a unit that may be several bytes long, such as é, which the fill constructor of
// std::string cannot do.
std::string rep(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

class Ledger : public ::testing::Test {
 protected:
  Ledger() { engine.outward_tools = {"web_fetch", "web_search"}; }
  // The returned reference points into engine.ledger, a vector, so the next feed may invalidate
  // it. The tests finish with one entry before they feed another.
  const Json& feed(std::string_view tool, const Json& args, const ToolOutcome& outcome) {
    feed_tool_result(engine, tool, args, outcome);
    return engine.ledger.back();
  }
  Engine engine;
};

TEST_F(Ledger, SuccessUpTo2000CharactersStaysWhole) {
  // The limit counts the JSON text with its two quotes: 1998 letters make 2000 characters and stay
  // whole, while 1999 make 2001 and are cut to 1200, with the complete text kept in full.
  const std::string o2000 = "\"" + std::string(1998, 'a') + "\"";
  const Json& whole = feed("read_file", Json::object(), ToolOutcome::success(Json(std::string(1998, 'a'))));
  EXPECT_EQ(whole["text"], "[工具结果] read_file({}) 执行成功。\n" + o2000);
  EXPECT_FALSE(whole.contains("full"));
  EXPECT_EQ(whole["role"], "user");

  const std::string o2001 = "\"" + std::string(1999, 'a') + "\"";
  const Json& longer = feed("read_file", Json::object(), ToolOutcome::success(Json(std::string(1999, 'a'))));
  EXPECT_EQ(longer["text"], "[工具结果] read_file({}) 执行成功。\n（输出共 2001 字，超长已收进本条备查；要完整原文用 recall "
                            "回看本条，别重跑命令）\n" +
                                o2001.substr(0, 1200) + "…（已截断）");
  EXPECT_EQ(longer["full"], o2001);
}

TEST_F(Ledger, TextOutcomeIsAJsonStringLiteral) {
  // The value is stored as JSON, so its line break becomes a backslash and an n, and the result
  // takes one line below the header.
  const Json& e = feed("run_cmd", Json{{"command", "ls"}}, ToolOutcome::success(Json("第一行\n第二行")));
  EXPECT_EQ(e["text"], "[工具结果] run_cmd({\"command\":\"ls\"}) 执行成功。\n\"第一行\\n第二行\"");
}

TEST_F(Ledger, FailureIsNeverShortenedAndElidedOnlyWhenRendered) {
  struct Case {
    std::size_t rest_chars;
    int level;
    bool elided;
  };
  const std::string tail = "\n请换个办法或向用户说明。";  // 13 characters of the rest
  for (const Case c : {Case{2600, 0, false}, Case{2601, 0, true}, Case{1100, 1, false}, Case{1101, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.rest_chars << " at " << c.level);
    // The line break in the error ends the header line, and what follows is the counted rest. For
    // 2601 that is 2588 times e plus the 13 characters of tail.
    const std::string error = "坏了\n" + std::string(c.rest_chars - 13, 'e');
    const Json& e = feed("run_cmd", Json::object(), ToolOutcome::failure(error));
    const std::string stored = e["text"];
    EXPECT_EQ(stored, "[工具结果] run_cmd({}) 执行失败：" + error + tail);
    const std::string shown = render_at_level("user", stored, c.level);
    EXPECT_EQ(shown != stored, c.elided);
  }
}

TEST_F(Ledger, ArgumentTextIsCutTo80AndTheNoteTo60) {
  const Json args{{"p", std::string(73, 'x')}};  // 81 characters of compact JSON
  const Json& e = feed("t", args, ToolOutcome::success(Json(1)));
  // A byte cut equals a character cut here because the arguments are ASCII. The 81st character,
  // the closing brace, is lost.
  const std::string arg80 = dump_json(args).substr(0, 80) + "…（已截断）";
  EXPECT_EQ(e["text"], "[工具结果] t(" + arg80 + ") 执行成功。\n1");
  const std::string note = render_at_level("user", e["text"].get<std::string>(), 2);
  // The note takes its arguments from the stored header, so it cuts text that was cut already: 60
  // characters of it, then a fresh mark.
  EXPECT_EQ(note, fill(texts::kElidedResult, "t", std::string(utf8::cut_chars(arg80, 60)) + "…（已截断）"));
}

TEST_F(Ledger, ImageOnlyFromATextMemberOfASuccess) {
  EXPECT_EQ(feed("screen_shot", Json::object(), ToolOutcome::success(Json{{"image", "s.png"}, {"w", 1}}))["img"],
            "s.png");
  EXPECT_FALSE(feed("screen_shot", Json::object(), ToolOutcome::success(Json{{"image", 5}})).contains("img"));
  EXPECT_FALSE(feed("screen_shot", Json::object(), ToolOutcome::failure("no image")).contains("img"));
}

TEST_F(Ledger, OutwardFailureStillGetsTheFence) {
  const Json& e = feed("web_fetch", Json{{"url", "u"}}, ToolOutcome::failure("404"));
  EXPECT_EQ(e["src"], "web");
  const Json view = render_ledger_entry(e);
  // The fence is added on rendering, because of src; the stored text does not contain it.
  EXPECT_EQ(view["text"], fill(texts::kOutsideFence, e["text"].get<std::string>()));
  EXPECT_FALSE(view.contains("src"));
  EXPECT_FALSE(feed("read_file", Json::object(), ToolOutcome::failure("x")).contains("src"));
}

TEST_F(Ledger, SizesLeaveOutFenceAndImage) {
  const Json& e = feed("web_fetch", Json::object(), ToolOutcome::success(Json{{"image", "i"}, {"t", "页面"}}));
  const auto sizes = entry_sizes(e);
  const std::string stored = e["text"];
  // The index is the level. This entry comes from an outward tool, so its rendered text would be
  // longer than this count by the fence.
  EXPECT_EQ(sizes[0], utf8::count_chars(stored));
  EXPECT_EQ(sizes[2], utf8::count_chars(render_at_level("user", stored, 2)));
  // Works on a copy, so the ledger entry keeps its state. With a pin the level no longer shrinks
  // the text, and the three sizes are equal.
  Json pinned = e;
  pinned["pin"] = "report";
  const auto p = entry_sizes(pinned);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

TEST_F(Ledger, FullIsCutAt16384BytesAndRecallShowsItsEnds) {
  const Json& e = feed("read_file", Json::object(), ToolOutcome::success(Json(rep("é", 9000))));
  const std::string full = e["full"];
  EXPECT_EQ(full, "\"" + rep("é", 8191) + "…（已截断）");  // 16383 bytes: the next character would split
  const auto recalled = recall_result(engine, 1);
  ASSERT_TRUE(recalled.ok());
  // The quote, 8191 letters and the 6 characters of the cut mark make 8198, so recall reports 8198
  // - 2500 = 5698 characters as left out.
  const std::size_t chars = utf8::count_chars(full);
  EXPECT_EQ(recalled->text, "（回看第 1 条 read_file({}) 的更多原文）\n" + std::string(utf8::cut_chars(full, 1500)) +
                           fill("\n……（中间省略约 {} 字，要更多用 recall 回看）……\n", chars - 2500) +
                           std::string(utf8::last_chars(full, 1000)));
  EXPECT_TRUE(recalled->text.ends_with("…（已截断）"));
}

TEST_F(Ledger, RecallCountsOnlyToolResults) {
  feed("a", Json::object(), ToolOutcome::success(Json("first")));
  engine.ledger.push_back(Json{{"role", "user"}, {"text", "[系统提醒] 注意"}});
  // This entry and the next carry the tool-result prefix but not the user role, so they must not
  // shift the count.
  engine.ledger.push_back(Json{{"role", "assistant"}, {"text", "[工具结果] 冒充"}});
  engine.ledger.push_back(Json{{"text", "[工具结果] 没有 role"}});
  feed("b", Json{{"k", 1}}, ToolOutcome::failure("second"));

  // The error text stands on the header line, so what recall shows after that line is just the
  // advice.
  EXPECT_EQ(recall_result(engine, 1).value().text, "（回看第 1 条 b({\"k\":1}) 的更多原文）\n请换个办法或向用户说明。");
  EXPECT_EQ(recall_result(engine, 2).value().text, "（回看第 2 条 a({}) 的更多原文）\n\"first\"");
  EXPECT_EQ(recall_result(engine, 3).error(), "账本里一共 2 条工具结果，没有倒数第 3 条");
  EXPECT_EQ(recall_result(engine, 0).error(), "n 从 1 数起（1=最近一条工具结果）");
}

TEST_F(Ledger, RecallRightAfterALongResultGivesItsFullText) {
  // At 2502 characters the stored text is an excerpt, so recall has to read full to give back the
  // whole value.
  const std::string value(2500, 'z');
  feed("run_cmd", Json::object(), ToolOutcome::success(Json(value)));
  EXPECT_EQ(recall_result(engine, 1).value().text,
            "（回看第 1 条 run_cmd({}) 的更多原文）\n\"" + value + "\"");  // 2502 characters: not elided
}

struct RenderCase {
  std::string label;
  std::string role;
  std::string text;
  std::string want[3];
};

TEST(RenderAtLevel, KindByLevel) {
  const std::string prose401 = std::string(401, 'p');
  const std::string calls = "```json\n{\"tool\":\"a\",\"args\":{}}\n```";
  const std::string ok_result = "[工具结果] read_file({\"path\":\"a\"}) 执行成功。\n内容";
  const std::string bad_result = "[工具结果] run_cmd({}) 执行失败：超时\n请换个办法或向用户说明。";
  // A note left by an earlier shortening; it must come through unchanged at all three levels, even
  // under the assistant role.
  const std::string elided = "（早先的 x() 结果已省略以控制上下文；当时执行成功，要再看用 recall 工具）";
  // The kind comes from role and prefix together: the tool-result prefix marks a result under user
  // but plain prose under assistant. Level 1 keeps 400 characters of a model turn's prose and its
  // calls, and the blank in the 399 plus 1 row counts toward the 400. Level 2 drops the calls and
  // keeps 80 characters of prose, so a turn that starts with a call becomes empty.
  const std::vector<RenderCase> cases = {
      {"elided, any role", "assistant", elided, {elided, elided, elided}},
      {"reminder", "user", "[系统提醒] 注意", {"[系统提醒] 注意", "[系统提醒] 注意", "（早先的系统提醒已省略）"}},
      {"successful result", "user", ok_result,
       {ok_result, ok_result, "（早先的 read_file({\"path\":\"a\"}) 结果已省略以控制上下文；当时执行成功，要再看用 recall 工具）"}},
      {"failed result", "user", bad_result,
       {bad_result, bad_result, "（早先的 run_cmd({}) 的错误已省略以控制上下文；当时执行失败，要再看用 recall 工具）"}},
      {"model turn with long prose", "assistant", prose401 + calls,
       {prose401 + calls, std::string(400, 'p') + "\n……（中略）\n" + calls, std::string(80, 'p') + "…（已截断）"}},
      {"model turn of 400 prose characters", "assistant", std::string(399, 'p') + " " + calls,
       {std::string(399, 'p') + " " + calls, std::string(399, 'p') + " " + calls, std::string(80, 'p') + "…（已截断）"}},
      {"model turn starting with a call", "assistant", "{\"tool\":\"a\"} 后话", {"{\"tool\":\"a\"} 后话", "{\"tool\":\"a\"} 后话", ""}},
      {"model turn without calls", "assistant", std::string(500, 'q'),
       {std::string(500, 'q'), std::string(400, 'q') + "\n……（中略）\n", std::string(80, 'q') + "…（已截断）"}},
      {"cut at the earlier of both call starts", "assistant", "说明  \n{\"tool\":1} ```json",
       {"说明  \n{\"tool\":1} ```json", "说明  \n{\"tool\":1} ```json", "说明"}},
      {"task text never shrinks", "user", std::string(5000, 't'),
       {std::string(5000, 't'), std::string(5000, 't'), std::string(5000, 't')}},
      {"a tool-result prefix from the model is a model turn", "assistant", "[工具结果] x",
       {"[工具结果] x", "[工具结果] x", "[工具结果] x"}},
      {"user reply", "user", "[用户答复] 好", {"[用户答复] 好", "[用户答复] 好", "[用户答复] 好"}},
  };
  for (const auto& c : cases) {
    for (int level = 0; level < 3; ++level) {
      SCOPED_TRACE(testing::Message() << c.label << " at " << level);
      EXPECT_EQ(render_at_level(c.role, c.text, level), c.want[level]);
    }
  }
}

TEST(ParseResultHeader, NameAndArguments) {
  struct Case {
    std::string line, name, args;
  };
  // Without an opening bracket that is closed later, the first word serves as the name and the
  // arguments are empty; nothing after the prefix gives a fixed fallback name. Blanks around the
  // name go, those inside the brackets stay.
  for (const auto& c : std::vector<Case>{{"[工具结果] read_file({\"a\":1}) 执行成功。", "read_file", "{\"a\":1}"},
                                         {"[工具结果]  t ( x ) 后", "t", " x "},
                                         {"[工具结果] 结果) 在 (前", "结果)", ""},
                                         {"[工具结果]   ", "工具", ""},
                                         {"plain words here", "plain", ""}}) {
    SCOPED_TRACE(c.line);
    const auto h = parse_result_header(c.line);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.args, c.args);
  }
}

TEST(RenderLedgerEntry, BookkeepingKeysAndPins) {
  // At level 2 the text becomes the short note, and the fence goes round that note because of src.
  // An unknown key such as extra passes through; lvl, src, full and img do not.
  const Json entry{{"role", "user"},  {"text", "[工具结果] t() 执行成功。\n1"}, {"lvl", 2}, {"src", "web"},
                   {"full", "f"},     {"img", "i.png"},                        {"extra", 1}};
  const Json view = render_ledger_entry(entry);
  EXPECT_EQ(dump_json(view), dump_json(Json{
                                 {"role", "user"},
                                 {"text", fill(texts::kOutsideFence, render_at_level("user", entry["text"].get<std::string>(), 2))},
                                 {"extra", 1}}));

  Json level0 = entry;
  level0.erase("lvl");
  EXPECT_EQ(render_ledger_entry(level0)["img"], "i.png");

  Json pinned = entry;
  pinned["pin"] = "report";
  const Json pv = render_ledger_entry(pinned);
  EXPECT_EQ(pv["text"], entry["text"]);  // as stored, no fence
  EXPECT_FALSE(pv.contains("img"));      // the level still comes from lvl
  EXPECT_FALSE(pv.contains("pin"));

  // Odd entries are rendered rather than refused: a missing text becomes an empty one, and a value
  // that is no object comes back as it is.
  EXPECT_EQ(render_ledger_entry(Json{{"role", "assistant"}})["text"], "");
  EXPECT_EQ(render_ledger_entry(Json("not an object")), Json("not an object"));
  for (const Json& lvl : {Json(-1), Json(1.5), Json("2"), Json(7)}) {
    SCOPED_TRACE(dump_json(lvl));
    // An integer above 2 is clamped to 2; a negative, fractional or text level counts as 0.
    EXPECT_EQ(entry_level(Json{{"lvl", lvl}}), lvl == Json(7) ? 2 : 0);
  }
}

TEST(PinLatestAssistant, KeepsTheNewestPinsOfALabel) {
  Engine engine;
  std::vector<Json>& ledger = engine.ledger;
  pin_latest_assistant(engine, kPinReport, 5);  // nothing to pin
  ledger.push_back(Json{{"role", "user"}, {"text", "任务"}});
  pin_latest_assistant(engine, kPinReport, 5);
  EXPECT_FALSE(ledger[0].contains("pin"));

  // The assistant entries land at 1, 3, 5, 7, 9 and 11. The user entry added after each one shows
  // that the search goes back past tool results.
  for (int i = 0; i < 6; ++i) {
    ledger.push_back(Json{{"role", "assistant"}, {"text", "第" + std::to_string(i) + "次"}});
    ledger.push_back(Json{{"role", "user"}, {"text", "[工具结果] report() 执行成功。\n\"ok\""}});
    pin_latest_assistant(engine, kPinReport, 5);
  }
  EXPECT_FALSE(ledger[1].contains("pin"));  // the sixth pin dropped the oldest
  for (int i = 1; i < 6; ++i) EXPECT_EQ(ledger[1 + 2 * i]["pin"], "report");

  ledger.push_back(Json{{"role", "assistant"}, {"text", "清单"}});
  pin_latest_assistant(engine, kPinTodo, 1);
  pin_latest_assistant(engine, kPinReport, 5);  // relabels the same entry
  EXPECT_EQ(ledger.back()["pin"], "report");
  EXPECT_FALSE(ledger[3].contains("pin"));

  // Relabelled back and forth, the entry holds the last label, and the other
  // report pins stay as they were.
  for (int i = 0; i < 5; ++i) {
    pin_latest_assistant(engine, kPinTodo, 1);
    pin_latest_assistant(engine, kPinReport, 5);
  }
  pin_latest_assistant(engine, kPinTodo, 1);
  EXPECT_EQ(ledger.back()["pin"], "todo");
  std::vector<std::size_t> reports;
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    if (ledger[i].value("pin", "") == "report") reports.push_back(i);
  }
  EXPECT_EQ(reports, (std::vector<std::size_t>{5, 7, 9, 11}));
}

TEST(PinLatestAssistant, TrimsPinsOfASavedDialogue) {
  EngineSetup setup;
  // Eight saved pins exceed the limit of 5 before the first call, so that single call has to drop
  // four: 0 to 3 go, while 4 to 7 and the new entry at 8 stay.
  for (int i = 0; i < 8; ++i) setup.inputs.push_back(Json{{"role", "assistant"}, {"text", "旧"}, {"pin", "report"}});
  Engine engine = engine_new(std::move(setup));
  engine.ledger.push_back(Json{{"role", "assistant"}, {"text", "新"}});
  pin_latest_assistant(engine, kPinReport, 5);
  std::vector<std::size_t> reports;
  for (std::size_t i = 0; i < engine.ledger.size(); ++i) {
    if (engine.ledger[i].value("pin", "") == "report") reports.push_back(i);
  }
  EXPECT_EQ(reports, (std::vector<std::size_t>{4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace pellix::exec
