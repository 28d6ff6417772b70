#include "src/node/tools/command_output.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/node/tools/command_profile.hpp"
#include "src/node/tools/run_cmd.hpp"

namespace pellix::tools {
namespace {

const std::string kCut = "…（输出过长已截断）";

TEST(CommandOutputTest, PicksTheDecoderByBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf8 as is", "中文 ok\n", "中文 ok\n"},
      {"utf8 keeps its mark", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
      {"gb18030 without a mark", "\xD6\xD0\xCE\xC4\r\n", "中文\r\n"},
      {"utf16le with its mark", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "中文"},
      {"utf16be with its mark", std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), "中文"},
      // A mark with invalid UTF-8 behind it: the whole input as UTF-8 with U+FFFD.
      {"utf8 mark then junk", "\xEF\xBB\xBF\xFFx", "\xEF\xBB\xBF\xEF\xBF\xBDx"},
      // A lone lead byte is malformed GB18030 too.
      {"cut gb18030", "ab\xD6", "ab\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_command_output(c.bytes), c.text);
  }
}

TEST(CommandOutputTest, CapsLongTextsAtACharacterBoundary) {
  const std::string exact(kCommandOutputMaxBytes, 'a');
  EXPECT_EQ(decode_command_output(exact), exact);

  EXPECT_EQ(decode_command_output(exact + "b"), exact + kCut);

  // A three-byte character across the limit is left out whole.
  const std::string across = std::string(kCommandOutputMaxBytes - 1, 'a') + "中";
  EXPECT_EQ(decode_command_output(across), std::string(kCommandOutputMaxBytes - 1, 'a') + kCut);
}

TEST(RunCmdArgsTest, TimeoutIsClampedOrDefaulted) {
  struct Case {
    Json value;
    std::uint64_t secs;
  } cases[] = {{0, 5},    {3, 5},       {5, 5},          {6, 6},       {299, 299}, {300, 300},
               {1000, 300}, {-1, 120},  {12.5, 120},     {"30", 120},  {nullptr, 120},
               {Json::array({30}), 120}, {std::uint64_t(1) << 63, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.value));
    EXPECT_EQ(run_cmd_timeout(Json{{"timeout_secs", c.value}}), c.secs);
  }
  EXPECT_EQ(run_cmd_timeout(Json::object()), 120u);
  EXPECT_EQ(run_cmd_timeout(Json("not an object")), 120u);
}

TEST(RunCmdArgsTest, BackgroundNoteNamesTheProfilesStopCommand) {
  const Json win = background_run_json(make_background_run("C:/p/.nobrel/bg-1-2.log", 4242, 4242, kWindowsCommandProfile));
  EXPECT_EQ(dump_json(win),
            R"({"log":"C:/p/.nobrel/bg-1-2.log","note":"后台已起（输出落 C:/p/.nobrel/bg-1-2.log）。停它跑：taskkill /PID 4242 /T /F。壳退出时整树会被内核收掉","ok":true,"pid":4242})");
  const Json lin = background_run_json(make_background_run("/p/.nobrel/bg-1-2.log", 10, 9, kLinuxCommandProfile));
  EXPECT_EQ(lin["note"].get<std::string>(),
            "后台已起（输出落 /p/.nobrel/bg-1-2.log）。停它跑：kill -TERM 9（9 "
            "是这条命令整棵进程树的看守进程，不是 pid；收它整树都停）。壳退出时整树会被内核收掉");
  EXPECT_EQ(lin["pid"], 10);
}

}  // namespace
}  // namespace pellix::tools
