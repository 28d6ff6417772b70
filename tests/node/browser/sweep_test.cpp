#include "src/node/browser/sweep.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "src/node/browser/launcher.hpp"
#include "tests/node/browser/browser_fixture.hpp"


namespace pellix::node::browser::testing {
namespace {

// Stand-in browsers: copies of dash under browser names, blocked on a FIFO,
// carrying their marker as an argument.
class SweepTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    ::chmod(root.path().c_str(), 0755);  // another user's stand-in must reach the copies
    bin = root.path() / "bin";
    fs::create_directories(bin);
    for (const char* name : {"chromium", "msedge", "browser_test", "notabrowser"})
      fs::copy_file("/bin/dash", bin / name);
    fifo = root.path() / "hold";
    ::mkfifo(fifo.c_str(), 0666);
    ::chmod(fifo.c_str(), 0666);
  }
  void TearDown() override {
    for (pid_t pid : direct) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (const auto& m : marks)
      for (int pid : processes_naming(m)) ::kill(pid, SIGKILL);
    BrowserFixture::TearDown();
  }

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
    marks.push_back(mark);
  }

  // Runs `script` in a program whose shell exits at once, so what it starts is an orphan.
  void orphaned(const std::string& script, const std::string& mark) {
    pid_t sh = spawn({"/bin/sh", "-c", script + " </dev/null >/dev/null 2>&1 &"}, mark);
    ::waitpid(sh, nullptr, 0);
    marks.push_back(mark);
  }

  std::string mark_for(const std::string& name) {
    const fs::path dir = root.path() / ("pellix-" + name);
    fs::create_directories(dir);
    return "--user-data-dir=" + dir.string();
  }

  bool alive(const std::string& mark) { return !processes_naming(mark).empty(); }
  bool wait_alive(const std::string& mark) {
    for (int i = 0; i < 100 && !alive(mark); ++i) std::this_thread::sleep_for(20ms);
    return alive(mark);
  }

  void sweep(bool kill_all, std::optional<fs::path> douyin = std::nullopt) {
    sweep_browsers(SweepSpec{kill_all, std::move(douyin), root.path(), 500ms});
  }

  fs::path bin, fifo;
  std::vector<pid_t> direct;
  std::vector<std::string> marks;
};

TEST_F(SweepTest, TheSpareRuleBothWays) {
  struct Case {
    const char* name;
    bool killed_without_kill_all;
  };
  for (bool kill_all : {false, true}) {
    SCOPED_TRACE(kill_all ? "kill all" : "spare");
    const std::string orphan = mark_for(std::string("orphan-") + (kill_all ? "a" : "s"));
    const std::string own_child = mark_for(std::string("own-") + (kill_all ? "a" : "s"));
    const std::string of_browser = mark_for(std::string("of-browser-") + (kill_all ? "a" : "s"));
    const std::string of_program = mark_for(std::string("of-program-") + (kill_all ? "a" : "s"));
    orphaned("\"$STANDIN\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", orphan);
    direct_child("msedge", own_child);
    // An unmarked "chromium" and a "browser_test" each start a marked child.
    for (auto [parent, mark] : {std::pair{"chromium", of_browser}, std::pair{"browser_test", of_program}}) {
      orphaned("\"" + (bin / parent).string() + "\" -c '\"$STANDIN\" -c \"read _ <>\\\"\\$FIFO\\\"\" \"$MARK\" & read _ <>\"$FIFO\"' unmarked",
               mark);
    }
    for (const auto& m : {orphan, own_child, of_browser, of_program}) ASSERT_TRUE(wait_alive(m)) << m;
    sweep(kill_all);
    EXPECT_FALSE(alive(orphan));
    EXPECT_FALSE(fs::exists(orphan.substr(16))) << "a swept temporary profile is removed";
    EXPECT_EQ(alive(own_child), !kill_all);
    EXPECT_EQ(alive(of_browser), !kill_all);
    EXPECT_EQ(alive(of_program), !kill_all);
  }
}

TEST_F(SweepTest, UnmarkedAndOtherUsersBrowsersAreLeftAlone) {
  const fs::path other = root.path() / "other-profile";
  const fs::path nested = root.path() / "sub" / "pellix-nested";
  const fs::path douyin = root.path() / "douyin-profile";
  const std::string douyin_mark = "--user-data-dir=" + douyin.string();
  fs::create_directories(douyin / "Default");
  const std::string marked = mark_for("not-a-browser");
  orphaned("\"$STANDIN\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", "--user-data-dir=" + other.string());
  orphaned("\"$STANDIN\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", "--user-data-dir=" + nested.string());
  orphaned("\"" + (bin / "notabrowser").string() + "\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", marked);
  orphaned("\"$STANDIN\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", douyin_mark);
  std::string nobody_mark;
  if (::geteuid() == 0) {
    nobody_mark = mark_for("nobody");
    direct_child("chromium", nobody_mark, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  for (const auto& m : marks) ASSERT_TRUE(wait_alive(m)) << m;
  sweep(true);
  EXPECT_TRUE(alive("--user-data-dir=" + other.string()));
  EXPECT_TRUE(alive("--user-data-dir=" + nested.string()));
  EXPECT_TRUE(alive(marked));
  EXPECT_TRUE(alive(douyin_mark)) << "without the Douyin profile in the spec it is unmarked";
  if (!nobody_mark.empty()) EXPECT_TRUE(alive(nobody_mark));
  sweep(true, douyin);
  EXPECT_FALSE(alive(douyin_mark));
  EXPECT_TRUE(fs::exists(douyin / "Default")) << "the Douyin profile holds the user's login: never removed";
}

TEST_F(SweepTest, ARealBrowserOfThisProcessIsSparedUnlessKillAll) {
  auto b = run(launch_chrome(LaunchSpec()));
  ASSERT_TRUE(b.ok()) << b.error();
  const std::string mark = "--user-data-dir=" + (*b)->profile().string();
  sweep(false);
  EXPECT_TRUE(alive(mark));
  sweep(true);
  EXPECT_TRUE(none_naming(mark));
  EXPECT_FALSE(fs::exists((*b)->profile()));
  EXPECT_TRUE((*b)->exited());
}

}  // namespace
}  // namespace pellix::node::browser::testing
