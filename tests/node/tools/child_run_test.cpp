#include "src/node/tools/child_run.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/node/tools/command_output.hpp"
#include "src/node/tools/shell_command.hpp"
#include "tests/node/agent/run_sync.hpp"

namespace pellix::tools {
namespace {

using pellix::testing::run_sync;

const std::string kCut = "…（输出过长已截断）";

platform::ChildCommand bash(std::string line) {
  platform::ChildCommand cmd;
  cmd.program = "bash";
  cmd.args = {"-c", std::move(line)};
  return cmd;
}

// A flood of output is drained to its end while only the kept bytes are held.
TEST(ChildRunTest, FloodOfOutputIsHeldOnlyUpToTheKeptSize) {
  constexpr std::size_t kTotal = 400000000;
  const ChildRun run = run_sync(run_child_in_job(
      bash("yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c " + std::to_string(kTotal) +
           "; head -c 3000000 /dev/zero >&2"),
      std::nullopt, kCommandOutputKeepBytes));
  ASSERT_EQ(run.end, ChildRun::End::finished) << run.error;
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.size(), kCommandOutputKeepBytes);
  EXPECT_EQ(run.out_dropped, kTotal - kCommandOutputKeepBytes);
  EXPECT_EQ(run.err.size(), kCommandOutputKeepBytes);
  EXPECT_EQ(run.err_dropped, 3000000 - kCommandOutputKeepBytes);
}

TEST(ChildRunTest, ShellResultOfALongOutputIsCutAndMarked) {
  ShellRun sr;
  sr.command = "yes 中文 | head -c 5000000";
  Result<CommandResult> r = run_sync(run_powershell(sr));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string& out = r->stdout_text;
  ASSERT_GT(out.size(), kCut.size());
  EXPECT_EQ(out.substr(out.size() - kCut.size()), kCut);
  EXPECT_LE(out.size(), kCommandOutputMaxBytes + kCut.size());
  EXPECT_EQ(out.substr(0, 7), "中文\n");
}

TEST(ChildRunTest, DroppedStreamsAreMarkedAndLoseOnlyTheSplitCharacter) {
  struct Case {
    const char* label;
    std::string kept;
    std::string text;
  } cases[] = {
      // A three-byte character split at the cut is not taken for GB18030.
      {"split UTF-8", "中文" + std::string("\xE4\xB8", 2), "中文" + kCut},
      {"short but cut", "ok", "ok" + kCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_command_output(c.kept, true), c.text);
  }
}

}  // namespace
}  // namespace pellix::tools
