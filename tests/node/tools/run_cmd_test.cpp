#include "src/node/tools/run_cmd.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "src/base/files.hpp"
#include "src/platform/job.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"
#include "tests/support/process_watch.hpp"

extern char** environ;

namespace pellix::tools {
namespace {

using namespace std::chrono_literals;
using pellix::testing::all_gone_within;
using pellix::testing::process_running;
using pellix::testing::read_pids;

// A second of the command limits lasts 100 ms here.
CommandTimings fast_timings() {
  CommandTimings t;
  t.second = 100ms;
  return t;
}

class RunCmdTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    project_ = rw_ / "proj";
    fs::create_directories(project_);
    auto b = std::make_shared<ToolBackends>();
    BackgroundRunOptions bg;
    bg.temp_dir = tmp_ / "tmp";
    fs::create_directories(bg.temp_dir);
    install_run_cmd(*b, fast_timings(), bg);
    b->locate_in_share = [this](node::ConfigStore&, const std::string&, const std::string& path) {
      std::optional<fs::path> dir = rw_ / path;
      if (!fs::is_directory(*dir)) dir.reset();
      return dir;
    };
    ctx_.backends = b;
    write_config({.mode = "full"});
  }
  Json run(Json args) { return success("run_cmd", std::move(args)); }

  fs::path project_;
};

TEST_F(RunCmdTest, ForegroundResultHasSortedKeysAndDecodedOutput) {
  EXPECT_EQ(dump_json(run({{"command", "  echo 中文  "}})),
            R"({"code":0,"ok":true,"stderr":"","stdout":"中文\n","timeout_secs":120})");

  const Json gb = run({{"command", R"(printf '\326\320\316\304'; printf 'err' >&2; exit 3)"}, {"timeout_secs", 7}});
  EXPECT_EQ(gb["stdout"], "中文");
  EXPECT_EQ(gb["stderr"], "err");
  EXPECT_EQ(gb["code"], 3);
  EXPECT_EQ(gb["ok"], false);
  EXPECT_EQ(gb["timeout_secs"], 7);

  // Runs in the project folder.
  EXPECT_EQ(run({{"command", "pwd"}})["stdout"], project_.string() + "\n");
}

TEST_F(RunCmdTest, OnlyJsonTrueSelectsTheBackground) {
  const Json r = run({{"command", "echo fg"}, {"background", "true"}});
  EXPECT_EQ(r["stdout"], "fg\n");
  EXPECT_FALSE(fs::exists(project_ / ".nobrel"));
}

TEST_F(RunCmdTest, BlankCommandIsRefusedWithoutAProcess) {
  const auto before = platform::job_spawn_count();
  for (const Json& args : {Json{{"command", "   "}}, Json::object(), Json{{"command", 5}}}) {
    SCOPED_TRACE(dump_json(args));
    EXPECT_EQ(refusal("run_cmd", args), "command 不能为空（把要执行的命令完整写进来）");
  }
  EXPECT_EQ(platform::job_spawn_count(), before);
}

TEST_F(RunCmdTest, DefaultModeRefusesEveryCallAndStartsNothing) {
  write_config({.mode = ""});
  const auto before = platform::job_spawn_count();
  EXPECT_EQ(refusal("run_cmd", {{"command", "echo hi"}}), "这台电脑没开完全控制，用不了这个工具");
  EXPECT_EQ(refusal("run_cmd", {{"command", "sleep 300"}, {"background", true}}),
            "这台电脑没开完全控制，用不了这个工具");
  EXPECT_EQ(platform::job_spawn_count(), before);
  EXPECT_FALSE(fs::exists(project_ / ".nobrel"));
}

// The sleep keeps stdout open after the shell has exited: the run ends at its
// limit and the sleep goes with the job.
TEST_F(RunCmdTest, CommandHoldingStdoutEndsAtItsTimeoutWithItsTree) {
  const std::string pid_file = (tmp_ / "pid").string();
  const std::string script = "sh -c 'echo $$ > " + pid_file + "; exec sleep 300' & echo started";
  EXPECT_EQ(refusal("run_cmd", {{"command", script}, {"timeout_secs", 5}}), "命令超时（>5s）被收掉");
  const auto pids = read_pids(pid_file, 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(all_gone_within(pids, 2s));
}

TEST_F(RunCmdTest, ForegroundChildrenEndWithTheResult) {
  const std::string pid_file = (tmp_ / "pid").string();
  // Detached from the pipes, so the result comes back at once; the job still ends it.
  const Json r = run({{"command", "setsid sh -c 'echo $$ > " + pid_file + "; exec sleep 300' >/dev/null 2>&1 & "
                                  "while [ ! -s " + pid_file + " ]; do sleep 0.01; done; echo done"}});
  EXPECT_EQ(r["stdout"], "done\n");
  const auto pids = read_pids(pid_file, 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(all_gone_within(pids, 2s));
}

pid_t stop_pid_of(const std::string& note) {
  std::smatch m;
  static const std::regex kStop("kill -TERM ([0-9]+)");
  if (!std::regex_search(note, m, kStop)) return -1;
  return static_cast<pid_t>(std::stol(m[1]));
}

TEST_F(RunCmdTest, BackgroundLogsUnderNobrelAndItsNoteStopsTheTree) {
  const std::string pid_file = (tmp_ / "pids").string();
  const Json r = run({{"command", "echo out; echo err >&2; setsid sh -c 'echo $$ >> " + pid_file +
                                      "; exec sleep 300' & echo $$ >> " + pid_file + "; exec sleep 300"},
                      {"background", true}});
  EXPECT_EQ(r["ok"], true);
  const std::string log = r["log"];
  const fs::path log_path(log);
  EXPECT_EQ(log_path.parent_path(), project_ / ".nobrel");
  EXPECT_TRUE(std::regex_match(log_path.filename().string(),
                               std::regex("bg-[0-9]+-" + std::to_string(::getpid()) + "\\.log")));
  const auto pids = read_pids(pid_file, 2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(std::find(pids.begin(), pids.end(), r["pid"].get<pid_t>()) != pids.end());
  for (pid_t p : pids) EXPECT_TRUE(process_running(p)) << p;  // the call returned, the tree lives on

  const pid_t stop = stop_pid_of(r["note"]);
  ASSERT_GT(stop, 0) << r["note"];
  // The note's command, as the model would run it.
  EXPECT_EQ(std::system(("kill -TERM " + std::to_string(stop)).c_str()), 0);
  EXPECT_TRUE(all_gone_within(pids, 2s));
  EXPECT_EQ(content(log_path), "out\nerr\n");
}

// No copy of the node stays behind per finished background run.
TEST_F(RunCmdTest, FinishedBackgroundRunLeavesNoSupervisor) {
  const Json r = run({{"command", "echo done"}, {"background", true}});
  const pid_t supervisor = stop_pid_of(r["note"]);
  ASSERT_GT(supervisor, 0) << r["note"];
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (fs::exists("/proc/" + std::to_string(supervisor)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(supervisor)));  // exited and reaped
}

TEST_F(RunCmdTest, BackgroundWithoutAProjectFolderLogsUnderTheTempFolder) {
  ctx_.project_path = "no-such-project";
  const Json r = run({{"command", "pwd"}, {"background", true}});
  EXPECT_EQ(fs::path(r["log"].get<std::string>()).parent_path(), tmp_ / "tmp" / ".nobrel");
}

TEST_F(RunCmdTest, UnusableNobrelIsReported) {
  put(project_ / ".nobrel", "a file where the folder should be");
  const std::string err = refusal("run_cmd", {{"command", "true"}, {"background", true}});
  EXPECT_EQ(err.rfind("建 .nobrel 目录失败: ", 0), 0u) << err;
}

// The owner of a background tree in a process of its own: the test binary run
// again with this test selected and PELLIX_BG_OWNER_DIR set.
TEST_F(RunCmdTest, BackgroundOwnerProcess) {
  const char* dir = std::getenv("PELLIX_BG_OWNER_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the owner process of BackgroundTreeEndsWithTheNode";
  const std::string pids = std::string(dir) + "/pids";
  const Json r = run({{"command", "setsid sh -c 'echo $$ >> " + pids + "; exec sleep 300' & echo $$ >> " + pids +
                                      "; exec sleep 300"},
                      {"background", true}});
  pellix::testing::write_test_file(std::string(dir) + "/root", tmp_.path().string());
  pellix::testing::write_test_file(std::string(dir) + "/started", dump_json(r));
  for (;;) std::this_thread::sleep_for(1s);  // until the test kills this process
}

TEST_F(RunCmdTest, BackgroundTreeEndsWithTheNode) {
  const std::string dir = tmp_.path().string();
  std::string filter = "--gtest_filter=RunCmdTest.BackgroundOwnerProcess";
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("PELLIX_BG_OWNER_DIR=" + dir);
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t owner = -1;
  ASSERT_EQ(::posix_spawn(&owner, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  const auto tree = read_pids(dir + "/pids", 2, 20s);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(dir + "/started") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(tree.size(), 2u);
  for (pid_t p : tree) EXPECT_TRUE(process_running(p)) << p;

  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  EXPECT_TRUE(all_gone_within(tree, 2s));
  // The killed owner could not remove its own folders.
  if (auto root = read_file(dir + "/root"); root && root->starts_with(fs::temp_directory_path().string())) {
    std::error_code ec;
    fs::remove_all(*root, ec);
  }
}

}  // namespace
}  // namespace pellix::tools
