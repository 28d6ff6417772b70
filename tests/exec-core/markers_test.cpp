/*
 * Checks two small text rules: find_conclusion_marker removes the markers from a reply and lets
 * the last one decide solved, and is_read_only_tool matches complete names.
 */
#include "exec-core/src/markers.hpp"

#include <gtest/gtest.h>

#include "exec-core/src/tool_kinds.hpp"

namespace pellix::exec {
namespace {

TEST(FindConclusionMarker, LastMarkerDecides) {
  struct Case {
    const char* text;
    const char* rest;
    bool solved;
  };
  // Without a marker the reply is unsolved, but its ends are still trimmed. An unfinished marker
  // stays as text, and bytes that are not valid UTF-8 pass through unchanged beside a removed
  // marker.
  const Case cases[] = {
      {"", "", false},
      {"做完了\n【已解决】", "做完了", true},
      {"还差一步\n【进行中】", "还差一步", false},
      {"【进行中】先这样\n后来修好了\n【已解决】", "先这样\n后来修好了", true},
      {"【已解决】 然后又卡住 【进行中】", "然后又卡住", false},
      {"引用「【已解决】」", "引用「」", true},
      {"  没有标记  ", "没有标记", false},
      {"【已解决】【已解决】", "", true},
      {"【已解决", "【已解决", false},
      {"\xff【已解决】\xfe", "\xff\xfe", true},
      {"a【已解决】b【已解决】c【进行中】d", "abcd", false},
      {"【进行中】【进行中】x【已解决】y【进行中】z【已解决】", "xyz", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MarkerScan got = find_conclusion_marker(c.text);
    EXPECT_EQ(got.text, c.rest);
    EXPECT_EQ(got.solved, c.solved);
  }
}

TEST(IsReadOnlyTool, ExactNames) {
  for (const char* name : {"search", "recall", "read_file", "web_fetch", "list_files", "web_search", "screen_shot",
                           "browser.read", "browser.screenshot"})
    EXPECT_TRUE(is_read_only_tool(name)) << name;
  // A capital letter or a trailing blank is enough to lose the match.
  for (const char* name : {"write_file", "run_cmd", "todo", "browser.open", "Read_File", "read_file ", ""})
    EXPECT_FALSE(is_read_only_tool(name)) << name;
}

}  // namespace
}  // namespace pellix::exec
