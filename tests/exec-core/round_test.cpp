// Round-control text helpers of the step cycle.
#include "exec-core/src/step.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/base/utf8.hpp"

namespace pellix::exec {
namespace {

TEST(VisiblePrefix, StopsAtAFenceOrAJsonToolCall) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"  只有话  ", "只有话"},
      {"先读 ```json\n{}```", "先读"},
      {"先读 { \n \"tool\": \"read_file\"}", "先读"},
      {"集合 {a, b} 然后 {\"tool\":1}", "集合 {a, b} 然后"},
      {"{\"tool\":\"x\"}", ""},
      {"{\"tools\" 不是调用", "{\"tools\" 不是调用"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(visible_prefix(c.text), c.want);
  }
}

TEST(ClipProse, KeepsShortProseAndCutsLongProseBeforeTheSplit) {
  EXPECT_EQ(clip_prose("abc{call}", 3, 3), "abc{call}");
  EXPECT_EQ(clip_prose("abcd{call}", 4, 3), "ab\n（此处省略 2 字，原文过长与干活无关）{call}");
  // A split inside a character moves back to its start.
  const std::string text = "你好世界{x}";
  EXPECT_EQ(clip_prose(text, 7, 1), "\n（此处省略 2 字，原文过长与干活无关）世界{x}");
  EXPECT_EQ(clip_prose("abc", 99, 5), "abc");
}

TEST(ToolBodyText, FailuresImagesAndSizes) {
  EXPECT_EQ(tool_body_text(ToolOutcome::failure(std::string(1000, 'f'))),
            "失败：" + std::string(800, 'f') + "…（已截断）");
  EXPECT_EQ(tool_body_text(ToolOutcome::success(Json("内容"))), "输出共 4 字");
  EXPECT_EQ(tool_body_text(ToolOutcome::success(Json{{"image", "a.png"}})), R"({"image":"a.png"})");
  const std::string big = tool_body_text(ToolOutcome::success(Json{{"image", std::string(300, 'i')}}));
  EXPECT_EQ(big, R"({"image":")" + std::string(190, 'i') + "…（已截断）");
  // Not a text image: counted like any other output.
  EXPECT_EQ(tool_body_text(ToolOutcome::success(Json{{"image", 1}})), "输出共 11 字");
  // The 200-byte cut never splits a character.
  const std::string cut = tool_body_text(ToolOutcome::success(Json{{"image", std::string(100, 'i')}, {"t", "中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文"}}));
  EXPECT_TRUE(utf8::is_valid(cut));
}

TEST(CallChangesProject, DocumentsAndReadOnlyCommandsDoNot) {
  struct Case {
    Json args;
    bool changes;
  };
  const Case cases[] = {
      {Json{{"path", "README.MD"}}, false},
      {Json{{"path", "docs/a.pdf"}}, false},
      {Json{{"path", "src/a.ts"}}, true},
      {Json{{"command", "git status"}}, false},
      {Json{{"command", "  LS -la "}}, false},
      {Json{{"command", "Get-ChildItem src"}}, false},
      {Json{{"command", "git"}}, true},
      {Json{{"command", "git push"}}, true},
      {Json{{"command", "ls | sort"}}, true},
      {Json{{"command", "cat a > b"}}, true},
      {Json{{"command", "ls\nrm x"}}, true},
      {Json{{"command", "npm test"}}, true},
      {Json{{"command", ""}}, true},
      {Json{{"path", 3}}, true},
      {Json::array(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dump_json(c.args));
    EXPECT_EQ(call_changes_project(c.args), c.changes);
  }
}

TEST(WrittenPathAndCommandText, ReadTheirArguments) {
  EXPECT_EQ(written_path("write_file", Json{{"path", " a/b.txt "}}), "a/b.txt");
  EXPECT_EQ(written_path("mkdir", Json{{"path", "a"}}), "");
  EXPECT_EQ(written_path("write_file", Json{{"path", 1}}), "");
  EXPECT_EQ(command_text(Json{{"command", "ls"}, {"code", "x"}}), "ls");
  EXPECT_EQ(command_text(Json{{"command", 1}, {"code", "x"}}), "");
  EXPECT_EQ(command_text(Json{{"code", "print(1)"}}), "print(1)");
  EXPECT_EQ(command_text(Json("ls")), "");
}

TEST(TaskChecks, OnlyInFullControlAndAtMostFive) {
  Engine e = engine_new(EngineSetup{});
  std::vector<ChecklistItem> items;
  for (int i = 0; i < 7; ++i) items.push_back({"i" + std::to_string(i), "done", "check " + std::to_string(i)});
  items.insert(items.begin(), ChecklistItem{"no check", "done", std::nullopt});
  e.checklist = items;
  EXPECT_TRUE(task_checks(e).empty());
  e.full_control = true;
  const ItemChecks got = task_checks(e);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"i0", "check 0"}));
  EXPECT_EQ(unfinished_items({{"a", "done", {}}, {"b", "doing", {}}, {"c", "pending", {}}}),
            (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace pellix::exec
