#include "src/platform/job.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_watch.hpp"

namespace pellix::platform {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// One line without its line feed; the writer may keep the pipe open.
std::string read_line(int fd) {
  std::string out;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') out.push_back(c);
  return out;
}

using pellix::testing::all_gone_within;
using pellix::testing::process_running;

// A fresh folder per test; tests run in parallel.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-job-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name, const char* text, std::filesystem::perms mode) const {
    auto p = path / name;
    std::ofstream(p) << text;
    std::filesystem::permissions(p, mode);
    return p.string();
  }
};

ChildCommand sh(std::string script) {
  ChildCommand c;
  c.program = "sh";
  c.args = {"-c", std::move(script)};
  return c;
}

SpawnedChild start(const ChildCommand& c) {
  auto r = spawn_in_job(c);
  EXPECT_TRUE(r.ok()) << r.error();
  return std::move(r).value();
}

TEST(JobTest, RelaysExitCodes) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SpawnedChild child = start(sh(c.script));
    EXPECT_EQ(child.wait_exit(), c.code);
    EXPECT_EQ(child.wait_exit(0ms), c.code);  // kept once known
  }
}

TEST(JobTest, CapturesStdoutAndStderrApartOrMerged) {
  SpawnedChild apart = start(sh("echo out; echo err >&2"));
  EXPECT_EQ(read_all(apart.stdout_fd), "out\n");
  EXPECT_EQ(read_all(apart.stderr_fd), "err\n");
  EXPECT_EQ(apart.wait_exit(), 0);

  ChildCommand m = sh("echo out; echo err >&2; echo again");
  m.merge_stderr = true;
  SpawnedChild merged = start(m);
  EXPECT_EQ(merged.stderr_fd, -1);
  EXPECT_EQ(read_all(merged.stdout_fd), "out\nerr\nagain\n");
  EXPECT_EQ(merged.wait_exit(), 0);
}

TEST(JobTest, UncapturedStreamsAreNullAndStdinPipes) {
  ChildCommand c = sh("read line; echo \"got $line\"; cat /dev/stdin; echo gone >&2");
  c.pipe_stdin = true;
  c.capture_stderr = false;
  SpawnedChild child = start(c);
  EXPECT_EQ(child.stderr_fd, -1);
  ASSERT_GE(child.stdin_fd, 0);
  ASSERT_EQ(::write(child.stdin_fd, "hello\nrest", 10), 10);
  ::close(child.stdin_fd);
  child.stdin_fd = -1;
  EXPECT_EQ(read_all(child.stdout_fd), "got hello\nrest");
  EXPECT_EQ(child.wait_exit(), 0);

  ChildCommand no_in = sh("cat; echo done");
  SpawnedChild reads_null = start(no_in);
  EXPECT_EQ(read_all(reads_null.stdout_fd), "done\n");
}

TEST(JobTest, RunsInTheGivenFolderWithTheGivenEnvironment) {
  TempDir tmp;
  const auto& dir = tmp.path;
  ::setenv("PELLIX_JOB_TEST_DROP", "x", 1);
  ::setenv("PELLIX_JOB_TEST_KEEP", "kept", 1);
  ChildCommand c = sh("pwd; echo \"${PELLIX_JOB_TEST_DROP-unset} $PELLIX_JOB_TEST_KEEP $PELLIX_JOB_TEST_NEW\"");
  c.cwd = dir;
  c.env_unset = {"PELLIX_JOB_TEST_DROP"};
  c.env_set = {{"PELLIX_JOB_TEST_NEW", "a b=c"}, {"PELLIX_JOB_TEST_KEEP", "replaced"}};
  SpawnedChild child = start(c);
  EXPECT_EQ(read_all(child.stdout_fd),
            std::filesystem::canonical(dir).string() + "\nunset replaced a b=c\n");
  EXPECT_EQ(child.wait_exit(), 0);
}

TEST(JobTest, StartFailuresCarryTheOsText) {
  using std::filesystem::perms;
  TempDir tmp;
  struct Case {
    const char* name;
    ChildCommand cmd;
    const char* text;
  };
  ChildCommand missing;
  missing.program = "pellix-no-such-program-xyz";
  ChildCommand missing_path;
  missing_path.program = "/nonexistent/prog";
  ChildCommand not_executable;
  not_executable.program = tmp.file("plain", "echo hi\n", perms::owner_read | perms::owner_write);
  ChildCommand bad_format;
  bad_format.program = tmp.file("garbage", "\x7f" "ELF\x01", perms::owner_all);
  ChildCommand bad_cwd = sh("true");
  bad_cwd.cwd = "/nonexistent/folder";
  ChildCommand nul_arg = sh(std::string("echo a\0b", 8));
  ChildCommand bad_env_name = sh("true");
  bad_env_name.env_set = {{"A=B", "c"}};
  ChildCommand empty_program;
  Case cases[] = {
      {"NUL in an argument", nul_arg, "Invalid argument (os error 22)"},
      {"= in an environment name", bad_env_name, "Invalid argument (os error 22)"},
      {"empty program", empty_program, "No such file or directory (os error 2)"},
      {"not on PATH", missing, "No such file or directory (os error 2)"},
      {"no such path", missing_path, "No such file or directory (os error 2)"},
      {"not executable", not_executable, "Permission denied (os error 13)"},
      {"not a program", bad_format, "Exec format error (os error 8)"},
      {"bad working folder", bad_cwd, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = job_spawn_count();
    auto r = spawn_in_job(c.cmd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(job_spawn_count(), before + 1);
  }
}

TEST(JobTest, CountsEverySpawn) {
  auto before = job_spawn_count();
  SpawnedChild a = start(sh("true"));
  SpawnedChild b = start(sh("true"));
  EXPECT_EQ(job_spawn_count(), before + 2);
}

TEST(JobTest, WaitExitTimesOutWhileTheCommandRuns) {
  SpawnedChild child = start(sh("exec sleep 300"));
  EXPECT_EQ(child.wait_exit(50ms), std::nullopt);
  EXPECT_EQ(child.wait_exit(0ms), std::nullopt);
  child.job->close();
  EXPECT_FALSE(process_running(child.pid));
  EXPECT_EQ(child.wait_exit(2000ms), 128 + SIGKILL);
}

TEST(JobTest, ReleasingTheJobEndsWhatTheFinishedCommandLeftBehind) {
  struct Case {
    const char* name;
    const char* script;
    bool own_session;
  } cases[] = {
      {"background child", "sleep 300 >/dev/null & echo $!", false},
      {"child in its own session", "setsid sh -c 'echo $$; exec sleep 300' &", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedChild child = start(sh(c.script));
    pid_t left = std::stoi(read_line(child.stdout_fd));
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_TRUE(process_running(left));
    EXPECT_EQ(::getsid(left) == ::getsid(child.job->supervisor_pid()), !c.own_session);
    child.job->close();
    EXPECT_FALSE(process_running(left));
  }
}

// The owner of a kept job dies without releasing it: the tree still ends.
TEST(JobTest, KilledOwnerTakesTheWholeTreeAlong) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(report[0]);
    auto r = spawn_in_job(sh("setsid sh -c 'echo $$; exec sleep 300' & echo $$; exec sleep 300"));
    if (!r.ok()) ::_exit(1);
    std::string first = read_line(r->stdout_fd);
    std::string second = read_line(r->stdout_fd);
    std::string msg = std::to_string(r->job->supervisor_pid()) + " " + first + " " + second + "\n";
    if (::write(report[1], msg.data(), msg.size()) < 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(report[1]);
  std::string line = read_line(report[0]);
  ::close(report[0]);
  std::vector<pid_t> tree;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t used = 0;
    tree.push_back(std::stoi(line.substr(pos), &used));
    pos += used;
  }
  ASSERT_EQ(tree.size(), 3u) << line;
  for (pid_t p : tree) EXPECT_TRUE(process_running(p)) << p;

  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  EXPECT_TRUE(all_gone_within(tree, 2000ms));
}

// The parent-death signal also fires when the spawning thread ends; a kept
// job must not take that for the end of the node.
TEST(JobTest, AKeptJobOutlivesTheThreadThatStartedIt) {
  std::optional<SpawnedChild> kept;
  std::thread([&kept] {
    ChildCommand c;
    c.program = "cat";
    c.pipe_stdin = true;
    kept = start(c);
  }).join();
  ASSERT_TRUE(kept && kept->job);
  ASSERT_EQ(kept->wait_exit(200ms), std::nullopt);
  ASSERT_EQ(::write(kept->stdin_fd, "alive", 5), 5);
  ::close(kept->stdin_fd);
  kept->stdin_fd = -1;
  EXPECT_EQ(read_all(kept->stdout_fd), "alive");
  EXPECT_EQ(kept->wait_exit(), 0);
}

// Supervisors are forks of this process; none may keep another job's pipe
// ends open, or a closed stdin would never reach its command.
TEST(JobTest, ConcurrentJobsDoNotHoldEachOthersPipes) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&good, t] {
      for (int i = 0; i < 5; ++i) {
        ChildCommand c;
        c.program = "cat";
        c.pipe_stdin = true;
        auto r = spawn_in_job(c);
        if (!r.ok()) continue;
        std::string text = std::to_string(t) + "/" + std::to_string(i);
        bool wrote = ::write(r->stdin_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(r->stdin_fd);
        r->stdin_fd = -1;
        if (wrote && read_all(r->stdout_fd) == text && r->wait_exit(10s) == 0) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 40);
}

TEST(JobTest, ReleaseIsIdempotentAndMoveKeepsOwnership) {
  SpawnedChild child = start(sh("exec sleep 300"));
  pid_t pid = child.pid;
  SpawnedChild moved = std::move(child);
  EXPECT_EQ(child.job, nullptr);
  EXPECT_TRUE(process_running(pid));
  moved.job->close();
  moved.job->close();
  EXPECT_TRUE(moved.job->closed());
  EXPECT_FALSE(process_running(pid));
}

}  // namespace
}  // namespace pellix::platform
