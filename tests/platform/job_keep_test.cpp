#include "src/platform/job.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/process_watch.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::platform {
namespace {

using namespace std::chrono_literals;
using pellix::testing::all_gone_within;
using pellix::testing::process_running;
using pellix::testing::read_pids;

ChildCommand sh(std::string script) {
  ChildCommand c;
  c.program = "sh";
  c.args = {"-c", std::move(script)};
  return c;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(JobOutputFileTest, BothStreamsAppendToTheGivenFile) {
  pellix::testing::TempDir tmp;
  const auto log = tmp / "out.log";
  { std::ofstream(log) << "before\n"; }
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildCommand c = sh("echo out; echo err >&2");
  c.output_fd = fd;
  auto r = spawn_in_job(c);
  ::close(fd);
  ASSERT_TRUE(r.ok()) << r.error();
  SpawnedChild child = std::move(r).value();
  EXPECT_EQ(child.stdout_fd, -1);
  EXPECT_EQ(child.stderr_fd, -1);
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_EQ(slurp(log), "before\nout\nerr\n");
}

// A kept job lives on after its starter let go; SIGTERM to its supervisor ends
// the whole tree, setsid grandchild included, and the handle reads as ended.
TEST(KeptJobTest, SupervisorSigtermEndsTheTree) {
  pellix::testing::TempDir tmp;
  const std::string pids = (tmp / "pids").string();
  auto r = spawn_in_job(sh("setsid sh -c 'echo $$ >> " + pids + "; exec sleep 300' & echo $$ >> " + pids +
                           "; exec sleep 300"));
  ASSERT_TRUE(r.ok()) << r.error();
  SpawnedChild child = std::move(r).value();
  auto job = std::move(child.job);
  child = SpawnedChild();  // pipes closed; the job is not ours to release here
  const auto tree = read_pids(pids, 2);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_FALSE(job->ended());
  const pid_t supervisor = job->supervisor_pid();
  keep_job_until_exit(std::move(job));
  for (pid_t p : tree) EXPECT_TRUE(process_running(p));

  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  EXPECT_TRUE(all_gone_within(tree, 2s));
  EXPECT_TRUE(all_gone_within({supervisor}, 2s));
  keep_job_until_exit(nullptr);  // sweeps the ended job: the supervisor is reaped
  EXPECT_NE(::kill(supervisor, 0), 0);
}

}  // namespace
}  // namespace pellix::platform
