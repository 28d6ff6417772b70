// The way the system prompt tells the model to stop a background command, as
// the model would follow it, ends every process the command started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "src/node/agent/prompt_sections.hpp"
#include "src/node/tools/run_cmd.hpp"
#include "tests/node/agent/run_sync.hpp"
#include "tests/support/process_watch.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellix::testing::all_gone_within;
using pellix::testing::read_pids;

bool gone_from_proc_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fs::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(BackgroundStopTest, ThePromptsStopEndsTheWholeTree) {
  const std::string prompt = build_agent_tool_prompt({"work", "", true, std::nullopt, std::nullopt, false});
  // The prompt points at the note of the run, whose command stops the tree.
  ASSERT_NE(prompt.find("停它照 note 里的命令跑 kill -TERM <看守进程号>"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("kill <pid>"), std::string::npos);
  struct Case {
    const char* label;
    bool by_note;  // false: a plain kill of the pid the result names
  };
  for (const Case c : {Case{"the note's command", true}, Case{"kill of the result's pid", false}}) {
    SCOPED_TRACE(c.label);
    pellix::testing::TempDir tmp;
    const std::string pids = (tmp / "pids").string();
    const std::string command = "sleep 300 & echo $! >> " + pids + "; setsid sh -c 'echo $$ >> " + pids +
                                "; exec sleep 300' & echo $$ >> " + pids + "; wait";
    const exec::ToolOutcome out = pellix::testing::run_sync(
        tools::run_cmd_tool(Json{{"command", command}, {"background", true}}, tmp.path()));
    ASSERT_TRUE(out.ok) << dump_json(out.value);
    const std::string note = out.value["note"];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(note, m, std::regex("停它跑：(kill -TERM ([0-9]+))"))) << note;
    const pid_t supervisor = static_cast<pid_t>(std::stol(m[2]));
    const auto tree = read_pids(pids, 3);
    ASSERT_EQ(tree.size(), 3u);

    const std::string stop = c.by_note ? m[1].str() : "kill " + std::to_string(out.value["pid"].get<pid_t>());
    EXPECT_EQ(std::system(stop.c_str()), 0) << stop;
    EXPECT_TRUE(all_gone_within(tree, 2s));
    EXPECT_TRUE(gone_from_proc_within(supervisor, 2s));
  }
}

}  // namespace
}  // namespace pellix::node::agent
