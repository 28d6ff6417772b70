// Stand-in browsers for the sweep tests: copies of dash under browser names,
// blocked on a FIFO, carrying their marker as an argument.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/node/browser/browser_fixture.hpp"

namespace pellix::node::browser::testing {

class StandIns {
 public:
  explicit StandIns(const fs::path& root) : root_(root) {
    ::chmod(root.c_str(), 0755);  // another user's stand-in must reach the copies
    bin = root / "bin";
    fs::create_directories(bin);
    for (const char* name : {"chromium", "msedge", "browser_test", "notabrowser"})
      fs::copy_file("/bin/dash", bin / name);
    fifo = root / "hold";
    ::mkfifo(fifo.c_str(), 0666);
    ::chmod(fifo.c_str(), 0666);
  }
  // Every stand-in runs from bin/ or names a profile under the root; an unmarked
  // parent blocked on the FIFO would otherwise outlive the test.
  ~StandIns() {
    for (pid_t pid : direct) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    const std::string under_root = (root_ / "").string();
    for (int round = 0; round < 50; ++round) {
      const std::vector<int> left = processes_naming(under_root);
      if (left.empty()) break;
      for (int pid : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(processes_naming(under_root).empty()) << "stand-ins outlived their test";
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  std::vector<std::string> env(const std::string& mark) {
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) e.emplace_back(*p);
    e.push_back("FIFO=" + fifo.string());
    e.push_back("MARK=" + mark);
    e.push_back("STANDIN=" + (bin / "chromium").string());
    return e;
  }

  pid_t spawn(std::vector<std::string> argv, const std::string& mark) {
    std::vector<std::string> e = env(mark);
    std::vector<char*> a, ep;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : e) ep.push_back(s.data());
    ep.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), ep.data()), 0);
    return pid;
  }

  // A marked stand-in that is this process's own child.
  void direct_child(const std::string& program, const std::string& mark, std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back((bin / program).string());
    argv.insert(argv.end(), {"-c", "read _ <>\"$FIFO\"", mark});
    direct.push_back(spawn(argv, mark));
  }

  // Runs `script` in a shell that exits at once, so what it starts is an orphan.
  void orphaned(const std::string& script, const std::string& mark) {
    pid_t sh = spawn({"/bin/sh", "-c", script + " </dev/null >/dev/null 2>&1 &"}, mark);
    ::waitpid(sh, nullptr, 0);
  }
  // The plain orphan: a stand-in "chromium" with `mark`.
  void orphan(const std::string& mark) { orphaned("\"$STANDIN\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", mark); }

  // The marker of a "pellix-" profile in the root (made, so its removal shows).
  std::string mark_for(const std::string& name) {
    const fs::path dir = root_ / ("pellix-" + name);
    fs::create_directories(dir);
    return "--user-data-dir=" + dir.string();
  }

  bool alive(const std::string& mark) { return !processes_naming(mark).empty(); }
  bool wait_alive(const std::string& mark) {
    for (int i = 0; i < 100 && !alive(mark); ++i) std::this_thread::sleep_for(20ms);
    return alive(mark);
  }

  fs::path bin, fifo;

 private:
  fs::path root_;
  std::vector<pid_t> direct;
};

}  // namespace pellix::node::browser::testing
