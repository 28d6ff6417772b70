/*
 * Pins the one-line text that describe_tool_call shows for a tool call. A table covers the wording
 * per tool together with missing, blank and wrongly typed arguments; two further tests cover the
 * cut of long commands and arguments that are no object. The function must give a line for
 * whatever the model sends, so no case expects an error.
 */
#include "exec-core/src/describe.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

// Parsing from text keeps the number types of JSON apart: 100 is an integer, while 100.0 and 1e2
// are floating point and count as missing.
Json args(const char* text) { return Json::parse(text); }

TEST(DescribeToolCall, EveryTool) {
  struct Case {
    const char* tool;
    const char* args;
    const char* want;
  };
  // Number rules shown by the table: mouse coordinates must fit a signed 64-bit integer, else 0;
  // recall falls back to 1 for -2 and 2.5 but keeps 0. A read_file range needs both an offset and
  // a limit that are not negative, and ends at offset + limit - 1: 101 + 100 - 1 = 200. That end
  // is clamped at both limits, so 0 and 0 give 0 and the largest values do not wrap. Report counts
  // characters, write_file bytes: 中文 is 2 or 6. Tool names match by exact case, else the generic
  // line is used.
  const Case cases[] = {
      {"todo", R"({"items":[{},{},{}]})", "更新任务清单（3 条）"},
      {"todo", R"({"items":"x"})", "更新任务清单（0 条）"},
      {"mkdir", R"({"path":" a/b "})", "新建文件夹 a/b"},
      {"mkdir", R"({"path":"  "})", "新建文件夹 根目录"},
      {"mkdir", R"({"path":5})", "新建文件夹 根目录"},
      {"mouse", R"({"action":"click","x":100,"y":-5})", "鼠标 click (100,-5)"},
      {"mouse", R"({"action":"move","x":100.0,"y":2})", "鼠标 move (0,2)"},
      {"mouse", R"({"action":"dbl","x":1e2})", "鼠标 dbl (0,0)"},
      {"mouse", R"({"action":"down","x":18446744073709551615,"y":-9223372036854775808})",
       "鼠标 down (0,-9223372036854775808)"},
      {"mouse", R"({"action":"scroll","delta":-3})", "滚轮 -3"},
      {"mouse", R"({"action":"drag"})", "鼠标 drag"},
      {"mouse", R"({})", "鼠标 ?"},
      {"search", R"({"pattern":" foo ","path":"src"})", "在src里搜「foo」"},
      {"search", R"({})", "在根目录里搜「」"},
      {"delete", R"({"path":"x.txt"})", "删除 x.txt（进回收站）"},
      {"rename", R"({"path":"a","to":" b "})", "改名 a →  b "},
      {"rename", R"({"path":"a"})", "改名 a → ?"},
      {"report", R"({"text":"中文"})", "向用户交底进展（2 字）"},
      {"report", R"({})", "向用户交底进展（0 字）"},
      {"recall", R"({"n":3})", "回看第 3 条工具结果"},
      {"recall", R"({"n":-2})", "回看第 1 条工具结果"},
      {"recall", R"({"n":2.5})", "回看第 1 条工具结果"},
      {"recall", R"({"n":0})", "回看第 0 条工具结果"},
      {"run_cmd", R"({"command":"  ls -la  "})", "执行命令 ls -la"},
      {"run_cmd", R"({})", "执行命令 "},
      {"keyboard", R"({"key":"ctrl+s","text":"ab"})", "按键 ctrl+s"},
      {"keyboard", R"({"text":"你好"})", "键入（2 字）"},
      {"keyboard", R"({"key":1})", "键入（0 字）"},
      {"read_file", R"({"path":"a.txt","offset":101,"limit":100})", "读取 a.txt（第 101~200 行）"},
      {"read_file", R"({"path":"a.txt","offset":101})", "读取 a.txt"},
      {"read_file", R"({"path":"a.txt","offset":-1,"limit":5})", "读取 a.txt"},
      {"read_file", R"({"path":" ","offset":1,"limit":1})", "读取 根目录（第 1~1 行）"},
      {"read_file", R"({"path":"a","offset":0,"limit":0})", "读取 a（第 0~0 行）"},
      {"read_file", R"({"path":"a","offset":5,"limit":0})", "读取 a（第 5~4 行）"},
      {"read_file", R"({"path":"a","offset":18446744073709551615,"limit":18446744073709551615})",
       "读取 a（第 18446744073709551615~18446744073709551615 行）"},
      {"read_file", R"({"path":"a","offset":18446744073709551615,"limit":1})",
       "读取 a（第 18446744073709551615~18446744073709551615 行）"},
      {"web_fetch", R"({"url":"https://x.cn"})", "打开网页 https://x.cn"},
      {"web_fetch", R"({})", "打开网页 "},
      {"code.exec", R"({})", "跑 Python 脚本"},
      {"list_files", R"({"path":"docs"})", "查看目录 docs"},
      {"write_file", R"({"path":"a.md","text":"中文"})", "写入 a.md（6 字节）"},
      {"write_file", R"({"path":"a.md"})", "写入 a.md（0 字节）"},
      {"web_search", R"({"query":" q "})", "搜索「 q 」"},
      {"screen_shot", R"({})", "截屏看一眼"},
      {"browser.key", R"({"keys":"Enter"})", "按键 Enter"},
      {"browser.key", R"({})", "按键 ?"},
      {"browser.open", R"({"url":"https://a.b"})", "打开网页 https://a.b"},
      {"browser.read", R"({})", "读取页面可操作元素"},
      {"browser.type", R"({"label":" 搜索框 ","ref":2})", "在「搜索框」输入文字"},
      {"browser.click", R"({"label":"  ","ref":7})", "点击第 7 号元素"},
      {"browser.click", R"({})", "点击第 0 号元素"},
      {"browser.close", R"({})", "关闭浏览器"},
      {"browser.screenshot", R"({})", "截取当前网页"},
      {"ask_user", R"({"question":"q"})", "调用 ask_user"},
      {"douyin.video", R"({})", "调用 douyin.video"},
      {"Read_File", R"({"path":"a"})", "调用 Read_File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    EXPECT_EQ(describe_tool_call(c.tool, args(c.args)), c.want);
  }
}

TEST(DescribeToolCall, CommandsAreCutAtSixtyCharacters) {
  const std::string sixty(60, 'x');
  EXPECT_EQ(describe_tool_call("run_cmd", Json{{"command", sixty}}), "执行命令 " + sixty);
  EXPECT_EQ(describe_tool_call("run_cmd", Json{{"command", sixty + "y"}}), "执行命令 " + sixty + "…");
  std::string chinese;
  for (int i = 0; i < 61; ++i) chinese += "中";
  // The limit counts characters, not bytes: 中 takes 3 bytes, so the first 60 of the 61 end at byte
  // 180. A cut at 60 bytes would keep only 20 of them.
  EXPECT_EQ(describe_tool_call("run_cmd", Json{{"command", chinese}}),
            "执行命令 " + chinese.substr(0, 180) + "…");
}

TEST(DescribeToolCall, ArgumentsThatAreNotAnObject) {
  for (const char* text : {"null", "[]", "\"x\"", "3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe_tool_call("read_file", args(text)), "读取 根目录");
    EXPECT_EQ(describe_tool_call("mouse", args(text)), "鼠标 ?");
  }
  // Built directly because the parser would reject these bytes. Each invalid byte counts as one
  // character.
  EXPECT_EQ(describe_tool_call("report", Json{{"text", "\xff\xfe"}}), "向用户交底进展（2 字）");
}

}  // namespace
}  // namespace pellix::exec
