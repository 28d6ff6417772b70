/*
 * Checks how tool calls are read out of a model reply. parse_tool_calls runs on a table of replies
 * in three notations (bare JSON objects, fenced JSON blocks and DSML tags) and then on random
 * markup, where reference_calls supplies the expected answer. Tag scanning, brace matching, JSON
 * repair and lenient reading are also tested alone, as is strip_tool_markup, which takes the DSML
 * out of a text.
 */
#include "exec-core/src/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/base/utf8.hpp"
#include "tests/exec-core/reference_calls.hpp"

namespace pellix::exec {
namespace {

// Tag builders: full-width bars as the model writes them.
std::string open_tag(const std::string& name, const std::string& attrs = "") {
  return "<｜DSML｜" + name + (attrs.empty() ? "" : " " + attrs) + ">";
}
std::string end_tag(const std::string& name) { return "</｜DSML｜" + name + ">"; }
std::string invoke(const std::string& tool, const std::string& body) {
  return open_tag("invoke", "name=\"" + tool + "\"") + body + end_tag("invoke");
}
// extra carries further attributes, such as string="true", which changes how the text is read.
std::string param(const std::string& name, const std::string& text, const std::string& extra = "") {
  return open_tag("parameter", "name=\"" + name + "\"" + (extra.empty() ? "" : " " + extra)) + text +
         end_tag("parameter");
}

// One expected call. args is compared as compact text whose members come out sorted, so a row
// lists them alphabetically, not in the order of the reply.
struct Expect {
  std::string name;
  std::string args;    // compact JSON
  std::string anchor;  // offset = first position of this text in the reply
};

// lead is the text in front of the first call without its trailing white space, and it is empty
// when the reply has no call.
struct ParseCase {
  std::string label;
  std::string reply;
  std::vector<Expect> calls;
  std::string lead;
};

// The JSON rows fix where a bare call can begin: at {"tool" with no blank after the brace. A
// fenced block is one call, placed at its fence, when the object is all it holds; with text after
// the object, the object is read as bare and the fence line ends up in lead. An object that cannot
// be read costs just itself, so a later or inner call is still found.
std::vector<ParseCase> parse_cases() {
  const std::string fenced_call = "```json\n{\"tool\":\"read_file\",\"args\":{\"path\":\"a.txt\"}}\n```";
  // In the DSML rows a parameter's text is read as JSON and kept as a string when that fails;
  // string="true" skips the reading, so 42 stays "42". A lone parameter named args stands for the
  // whole argument object, and a number there gives {}. An invoke that follows a closed
  // container's opening tag with at most white space between takes the container's offset; other
  // text between leaves it its own. The separator limit counts bar and blanks together: one bar
  // and six blanks pass, one bar and seven do not.
  return {
      {"no markup", "只是一句话。", {}, ""},
      {"sentence then bare object",
       "我先看看目录。\n{\"tool\": \"list_files\", \"args\": {\"path\": \"\"}}",
       {{"list_files", R"({"path":""})", "{\"tool\""}},
       "我先看看目录。"},
      {"two bare objects in text order",
       "读两份 {\"tool\":\"read_file\",\"args\":{\"path\":\"a\"}} {\"tool\":\"read_file\",\"args\":{\"path\":\"b\"}}",
       {{"read_file", R"({"path":"a"})", "{\"tool\""}, {"read_file", R"({"path":"b"})", "{\"tool\":\"read_file\",\"args\":{\"path\":\"b"}},
       "读两份"},
      {"blank after brace is no bare object", "{ \"tool\": \"read_file\", \"args\": {}}", {}, ""},
      {"fenced json block", "看一眼\n" + fenced_call, {{"read_file", R"({"path":"a.txt"})", "```"}}, "看一眼"},
      {"fenced program is skipped, later bare call found",
       "```python\nprint(1)\n```\n{\"tool\":\"report\",\"args\":{\"text\":\"x\"}}",
       {{"report", R"({"text":"x"})", "{\"tool\""}},
       "```python\nprint(1)\n```"},
      {"fence with trailing text: object read as bare inside the block",
       "```json\n{\"tool\":\"mkdir\",\"args\":{\"path\":\"d\"}}\n然后再说\n```",
       {{"mkdir", R"({"path":"d"})", "{\"tool\""}},
       "```json"},
      {"one-line fence without line feed reads as bare", "```{\"tool\":\"todo\",\"args\":{}}```",
       {{"todo", "{}", "{"}}, "```"},
      {"missing args gives empty object", "{\"tool\":\"screen_shot\"}", {{"screen_shot", "{}", "{"}}, ""},
      {"null args stays null", "{\"tool\":\"screen_shot\",\"args\":null}", {{"screen_shot", "null", "{"}}, ""},
      {"array args stays array", "{\"tool\":\"x\",\"args\":[1,2]}", {{"x", "[1,2]", "{"}}, ""},
      {"blank tool name skipped", "{\"tool\":\"   \",\"args\":{}}", {}, ""},
      {"tool name keeps its blanks", "{\"tool\":\" read_file \",\"args\":{}}", {{" read_file ", "{}", "{"}}, ""},
      {"closing brace inside a string", "{\"tool\":\"write_file\",\"args\":{\"text\":\"a}b{\"}}",
       {{"write_file", R"({"text":"a}b{"})", "{"}}, ""},
      {"unterminated string skipped, later call found",
       "{\"tool\":\"a\",\"args\":{\"t\":\"oops}} {\"tool\":\"b\",\"args\":{}}",
       {{"b", "{}", "{\"tool\":\"b\""}}, "{\"tool\":\"a\",\"args\":{\"t\":\"oops}}"},
      {"unterminated object, inner call found",
       "{\"tool\":\"a\", {\"tool\":\"b\",\"args\":{}}", {{"b", "{}", "{\"tool\":\"b\""}}, "{\"tool\":\"a\","},
      {"repair: zero-width space and no-break space",
       "{\"tool\":\"a\",\u200B\"args\":{\"k\":1},\u00A0\"x\":2}", {{"a", R"({"k":1})", "{"}}, ""},
      {"repair: empty pair after a closing quote", "{\"tool\":\"a\"{},\"args\":{\"k\":\"v\"[]}}",
       {{"a", R"({"k":"v"})", "{"}}, ""},
      {"fenced block with leading language and carriage returns",
       "```JSON\r\n{\"tool\":\"a\",\"args\":{}}\r\n```", {{"a", "{}", "```"}}, ""},
      {"dsml invoke with string and json parameters",
       "好的。\n" + invoke("read_file", param("path", "a.txt", "string=\"true\"") + param("limit", "20")),
       {{"read_file", R"({"limit":20,"path":"a.txt"})", "<"}},
       "好的。"},
      {"dsml name with blanks is trimmed", invoke("  list_files ", ""), {{"list_files", "{}", "<"}}, ""},
      {"dsml invoke without end tag is no call", open_tag("invoke", "name=\"a\"") + param("p", "1"), {}, ""},
      {"dsml parameter without end tag takes the rest of the body",
       invoke("a", open_tag("parameter", "name=\"p\"") + " rest of body "), {{"a", R"({"p":"rest of body"})", "<"}}, ""},
      {"dsml string attribute true keeps 42 a string", invoke("a", param("n", "42", "string=\"true\"")),
       {{"a", R"({"n":"42"})", "<"}}, ""},
      {"dsml 42 without string attribute is a number", invoke("a", param("n", "42")), {{"a", R"({"n":42})", "<"}}, ""},
      {"dsml string attribute other than true parses", invoke("a", param("n", "true", "string=\"True\"")),
       {{"a", R"({"n":true})", "<"}}, ""},
      {"dsml quoted word and plain words", invoke("a", param("q", "\"hi\"") + param("w", "two words")),
       {{"a", R"({"q":"hi","w":"two words"})", "<"}}, ""},
      {"dsml single args object", invoke("a", param("args", "{\"path\":\"x\",\"n\":1}")),
       {{"a", R"({"n":1,"path":"x"})", "<"}}, ""},
      {"dsml single args number gives empty object", invoke("a", param("args", "5")), {{"a", "{}", "<"}}, ""},
      {"dsml args beside another parameter is a plain member",
       invoke("a", param("args", "5") + param("b", "1")), {{"a", R"({"args":5,"b":1})", "<"}}, ""},
      {"dsml later parameter wins", invoke("a", param("k", "1") + param("k", "2")), {{"a", R"({"k":2})", "<"}}, ""},
      {"dsml parameter without name", invoke("a", open_tag("parameter") + "v" + end_tag("parameter")),
       {{"a", R"({"":"v"})", "<"}}, ""},
      {"tool_calls container, first offset at container",
       "走起\n" + open_tag("tool_calls") + "\n  " + invoke("a", "") + "\n" + invoke("b", "") + "\n" + end_tag("tool_calls"),
       {{"a", "{}", "<"}, {"b", "{}", "<｜DSML｜invoke name=\"b\""}},
       "走起"},
      {"calls container with text before the first invoke keeps its offset",
       open_tag("calls") + "x" + invoke("a", "") + end_tag("calls"), {{"a", "{}", "<｜DSML｜invoke"}}, "<｜DSML｜calls>x"},
      {"container without end tag: invokes one by one",
       open_tag("calls") + invoke("a", "") + invoke("b", ""), {{"a", "{}", "<｜DSML｜invoke"}, {"b", "{}", "<｜DSML｜invoke name=\"b\""}},
       "<｜DSML｜calls>"},
      {"container: broken invoke then a good one is not first",
       open_tag("calls") + open_tag("invoke") + end_tag("invoke") + invoke("b", "") + end_tag("calls"),
       {{"b", "{}", "<｜DSML｜invoke name=\"b\""}}, "<｜DSML｜calls><｜DSML｜invoke></｜DSML｜invoke>"},
      {"ascii bars, blanks and single quotes",
       "< | DSML | invoke name='a'>< |DSML| parameter name='p'>1</ |DSML| parameter>< | DSML | /invoke>",
       {{"a", R"({"p":1})", "<"}}, ""},
      {"seven separators accepted", "<|      DSML|invoke name=\"a\"></|DSML|invoke>", {{"a", "{}", "<"}}, ""},
      {"eight separators rejected", "<|       DSML|invoke name=\"a\"></|DSML|invoke>", {}, ""},
      {"DSML without bar is no tag", "<DSML|invoke name=\"a\"></DSML|invoke>", {}, ""},
      {"slash after blank is no end tag: invoke never closes",
       invoke("a", "").replace(invoke("a", "").find("</"), 2, "< /"), {}, ""},
      {"slash before > fails the tag", "<｜DSML｜invoke name=\"a\"/>" + end_tag("invoke"), {}, ""},
      {"mixed notations in text order",
       "先读 " + invoke("a", "") + " 再写 {\"tool\":\"b\",\"args\":{}}",
       {{"a", "{}", "<"}, {"b", "{}", "{"}}, "先读"},
      {"value with > and other quote", invoke("a", param("p", "1")) + "<｜DSML｜invoke name=\"x>y'z\">" + end_tag("invoke"),
       {{"a", R"({"p":1})", "<"}, {"x>y'z", "{}", "<｜DSML｜invoke name=\"x>"}}, ""},
  };
}

std::string call_args(const ToolCall& c) { return dump_json(c.args); }

TEST(ParseToolCalls, CaseTable) {
  for (const auto& tc : parse_cases()) {
    SCOPED_TRACE(tc.label);
    const ParsedReply got = parse_tool_calls(tc.reply);
    // A wrong count ends the whole test, later rows included, because the loop below indexes got
    // by the expected count.
    ASSERT_EQ(got.calls.size(), tc.calls.size());
    for (std::size_t i = 0; i < tc.calls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got.calls[i].name, tc.calls[i].name);
      EXPECT_EQ(call_args(got.calls[i]), tc.calls[i].args);
      // find returns the first match, so the anchor of a later call must be long enough to miss
      // the earlier ones: in the row with two bare objects it runs up to the path b.
      EXPECT_EQ(got.calls[i].offset, tc.reply.find(tc.calls[i].anchor));
    }
    EXPECT_EQ(got.lead_text, tc.lead);
  }
}

TEST(ParseToolCalls, FencedObjectOffsetInsideBlockGivesLeadWithFirstLine) {
  // The extra line keeps the block from being a call as a whole, so the object is read as bare and
  // its offset lies after the fence line, which then belongs to the lead text.
  const std::string reply = "说明\n```json\n{\"tool\":\"a\",\"args\":{}}\n多余\n```";
  const auto got = parse_tool_calls(reply);
  ASSERT_EQ(got.calls.size(), 1u);
  EXPECT_EQ(got.lead_text, "说明\n```json");
}

struct StripCase {
  std::string label;
  std::string text;
  std::string want;
};

TEST(StripToolMarkup, CaseTable) {
  // White space is left as it was, unlike at the end of lead_text. In the nesting row the first
  // end tag closes the first opening, so rest lies outside and stays, and the second end tag is
  // dropped as a stray.
  const std::vector<StripCase> cases = {
      {"no DSML is a copy", "a {\"tool\":1} ```", "a {\"tool\":1} ```"},
      {"invoke block removed, white space kept", "前 " + invoke("a", param("p", "1")) + " 后", "前  后"},
      {"parameter outside invoke removed", "x" + param("p", "1") + "y", "xy"},
      {"stray end tag dropped", "x" + end_tag("invoke") + "y", "xy"},
      {"unclosed opening cuts the rest", "keep " + open_tag("invoke", "name=\"a\"") + " tail", "keep "},
      {"container removed whole", "a" + open_tag("calls") + invoke("b", "") + end_tag("calls") + "c", "ac"},
      {"DSML words that are no tags stay", "DSML 是一种写法 <DSML>", "DSML 是一种写法 <DSML>"},
      {"first matching end tag closes, nesting not tracked",
       open_tag("x") + open_tag("x") + end_tag("x") + "rest" + end_tag("x") + "!", "rest!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(strip_tool_markup(c.text), c.want);
  }
}

TEST(ScanDsmlTag, ReadsAttributesAndClosingForms) {
  // Attributes form an ordered list that keeps a repeated name, and blanks around the equals sign
  // are accepted.
  const std::string t = "xx<｜DSML｜invoke name=\"a\" name='b' k = \"v\">";
  const auto tag = scan_dsml_tag(t, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->start, 2u);
  EXPECT_EQ(tag->end, t.size());
  EXPECT_FALSE(tag->closing);
  EXPECT_EQ(tag->name, "invoke");
  ASSERT_EQ(tag->attributes.size(), 3u);
  EXPECT_EQ(tag->attributes[1], (std::pair<std::string, std::string>{"name", "b"}));
  EXPECT_EQ(tag->attributes[2], (std::pair<std::string, std::string>{"k", "v"}));

  // The slash may stand right after the opening bracket or after the second bar, there with blanks
  // around it.
  for (const std::string closing : {"</｜DSML｜invoke>", "<｜DSML｜/invoke>", "<｜DSML｜ / invoke>"}) {
    SCOPED_TRACE(closing);
    const auto c = scan_dsml_tag(closing, 0);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->closing);
    EXPECT_EQ(c->name, "invoke");
  }
  // One flaw per row: an open quote, a value without quotes, no name, no closing bracket, a blank
  // before the slash, no first bar, no second bar.
  for (const std::string bad : {"<｜DSML｜invoke name=\"a>", "<｜DSML｜invoke name=a>", "<｜DSML｜>",
                                "<｜DSML｜invoke", "< /｜DSML｜invoke>", "<DSML｜invoke>", "<｜DSMLinvoke>"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(scan_dsml_tag(bad, 0));
  }
  // The tag is found from a start position between its "<" and its DSML.
  EXPECT_TRUE(scan_dsml_tag("<|DSML|a>", 2));
  // With one-byte bars the D is at offset 2, so a search from 3 has already passed the word it
  // looks for.
  EXPECT_FALSE(scan_dsml_tag("<|DSML|a>", 3));
}

TEST(CutBalancedObject, Cases) {
  EXPECT_EQ(cut_balanced_object("{\"a\":[1,{}]} tail").value_or("-"), "{\"a\":[1,{}]}");
  // Braces inside a string do not count toward the depth, and the escaped quote does not end the
  // string.
  EXPECT_EQ(cut_balanced_object("{\"a\":\"\\\"}\"} x").value_or("-"), "{\"a\":\"\\\"}\"}");
  EXPECT_FALSE(cut_balanced_object("{[}"));  // never back to depth zero
  EXPECT_EQ(cut_balanced_object("{]").value_or("-"), "{]");  // brackets of either kind count alike
  // The input ends right after a backslash inside a string, where the escaped character would be.
  EXPECT_FALSE(cut_balanced_object("{\"a\\"));
  EXPECT_FALSE(cut_balanced_object("{\"a\":\"}"));
}

struct RepairCase {
  std::string label;
  std::string in;
  std::string out;
};

TEST(RepairJsonText, CaseTable) {
  // An empty pair is dropped after a closing quote, a digit or a letter, where JSON allows no
  // value; after a colon or comma it may be a real value and stays. Zero-width characters go even
  // inside strings, odd white space just outside them, and surplus commas are not repaired. An
  // escaped quote must not pass for the end of a string, or the {} after it would be lost from the
  // value.
  const std::vector<RepairCase> cases = {
      {"valid stays", "{\"a\":1}", "{\"a\":1}"},
      {"zero-width removed everywhere", "{\"a\u200D\":\u2060 1}\uFEFF", "{\"a\": 1}"},
      {"pair after quote dropped", "{\"a\":\"x\"{}}", "{\"a\":\"x\"}"},
      {"pair after digit dropped", "[1[ ]]", "[1]"},
      {"pair after letter dropped", "{\"a\":true{}}", "{\"a\":true}"},
      {"pair after colon stays", "{\"a\":{},,}", "{\"a\":{},,}"},
      {"pair after comma stays", "[1,[],]", "[1,[],]"},
      {"mismatched pair stays", "{\"a\":\"x\"{]}", "{\"a\":\"x\"{]}"},
      {"vertical tab and ideographic space outside strings dropped", "{\"a\":\v1\u3000}", "{\"a\":1}"},
      {"odd white space inside strings kept", "{\"a\":\"\u3000\"\u3000,}", "{\"a\":\"\u3000\",}"},
      {"escaped quote keeps the string open", "{\"a\":\"\\\"{}\"\v}", "{\"a\":\"\\\"{}\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(repair_json_text(c.in), c.out);
  }
}

TEST(ParseJsonLenient, StrictFirstThenRepaired) {
  EXPECT_EQ(dump_json(parse_json_lenient(" {\"a\":1}\n").value()), "{\"a\":1}");
  // The strict reading fails on the no-break space, so this value comes from the repaired text.
  EXPECT_EQ(dump_json(parse_json_lenient("{\"a\":1\u00A0}").value()), "{\"a\":1}");
  EXPECT_FALSE(parse_json_lenient("{\"a\":1,}").ok());
  // Two values remain once the byte order mark is gone, and that is no single JSON text.
  EXPECT_FALSE(parse_json_lenient("\xEF\xBB\xBF" "1 2").ok());
  EXPECT_EQ(dump_json(parse_json_lenient("\xEF\xBB\xBF" "12").value()), "12");  // BOM removed by repair
  // Deeper than the reader accepts: refused, not crashed.
  EXPECT_FALSE(parse_json_lenient(std::string(5000, '[') + std::string(5000, ']')).ok());
}

// Random soups of markup pieces: the indexed parser must agree with the
// straight reading of the rules on every one of them.
TEST(ParseToolCalls, AgreesWithReferenceOnRandomMarkup) {
  // Whole tags are mixed with fragments that can join into markup: {"tool":"t","args":{"k":
  // followed by 42 and two closing braces makes a readable call. Half-open attributes and loose
  // quotes lead the scan into its failing branches.
  const std::vector<std::string> pieces = {
      "<｜DSML｜invoke name=\"a\">", "<|DSML|invoke name='b'>", "</｜DSML｜invoke>", "<｜DSML｜/invoke>",
      "<｜DSML｜parameter name=\"p\">", "<｜DSML｜parameter name=\"q\" string=\"true\">", "</｜DSML｜parameter>",
      "<｜DSML｜calls>", "</｜DSML｜calls>", "<｜DSML｜tool_calls>", "</｜DSML｜tool_calls>", "<｜DSML｜x k=\"",
      "\"", "'", ">", "{\"tool\":\"t\",\"args\":{\"k\":", "{\"tool\":\"u\"}", "}", "{", "[", "]", "```json\n", "```",
      "\n", " ", "42", "\\", "word", "\u200B", "\u00A0", "<", "DSML", "|", "/", "{\"tool\":\"v\",\"args\":{}}",
      "```\n", "\u3000", "｜", "<｜DSML｜/tool_calls>", " name=\"z\"", " string=\"true\"", "<|DSML|parameter>"};
  // A fixed seed and plain modulo give the same soups on each run and with any standard library,
  // which std::uniform_int_distribution would not promise.
  std::mt19937 rng(12345);
  int with_calls = 0, with_dsml_calls = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    const int len = 1 + static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) text += pieces[rng() % pieces.size()];
    SCOPED_TRACE(text);
    const auto want = reference_calls(text);
    const auto got = parse_tool_calls(text).calls;
    ASSERT_EQ(got.size(), want.size());
    // Counts rounds with at least one call, not calls. A DSML call is known by the angle bracket
    // at its offset, where the other notations have a brace or a backtick.
    with_calls += !got.empty();
    with_dsml_calls += std::any_of(got.begin(), got.end(), [&](const ToolCall& c) { return text[c.offset] == '<'; });
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].args, want[i].args);
      EXPECT_EQ(got[i].offset, want[i].offset);
    }
  }
  // The soups must reach the interesting paths, not only reject everything.
  EXPECT_GT(with_calls, 1000);
  // Both counts follow from the seed, the piece list and the lengths, so changing one of these can
  // move them below the bounds although the parser is right.
  EXPECT_GT(with_dsml_calls, 300);
}

TEST(ParseToolCalls, DegenerateInputDoesNotCrash) {
  // Long runs of openings that are not closed: a parser that searched to the end again from each
  // one would need time growing with the square of the length. The last input puts invalid UTF-8
  // around and inside the markup.
  const std::vector<std::string> inputs = {
      std::string(100000, '{'),
      [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"tool\":";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "<｜DSML｜invoke name=\"a\">";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "```";
        return s + "\n{\"tool\":";
      }(),
      std::string("\xFF\xFE<\x80|DSML|\xC3invoke name=\"\xE2\x80\">{\"tool\":\"\xFF\"}"),
  };
  for (const auto& in : inputs) {
    const auto got = parse_tool_calls(in);
    EXPECT_TRUE(got.calls.size() < 2);
    (void)strip_tool_markup(in);
  }
  // Deeply nested but balanced: the outer object is too deep for the reader.
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "{\"tool\":\"a\",\"args\":";
  nested += "1";
  // One brace closes each of the 100000 openings, so the text is balanced, and a plain recursive
  // reading would go 100000 levels deep.
  nested += std::string(100000, '}');
  EXPECT_TRUE(parse_tool_calls(nested).calls.size() <= 1);
}

}  // namespace
}  // namespace pellix::exec
