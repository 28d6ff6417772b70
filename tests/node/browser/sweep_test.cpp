#include "src/node/browser/sweep.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "src/node/browser/launcher.hpp"
#include "tests/node/browser/stand_in_browsers.hpp"


namespace pellix::node::browser::testing {
namespace {

class SweepTest : public BrowserFixture {
 protected:
  void sweep(bool kill_all, std::optional<fs::path> douyin = std::nullopt) {
    sweep_browsers(SweepSpec{kill_all, std::move(douyin), root.path(), 500ms});
  }

  StandIns standins{root.path()};
};

TEST_F(SweepTest, TheSpareRuleBothWays) {
  for (bool kill_all : {false, true}) {
    SCOPED_TRACE(kill_all ? "kill all" : "spare");
    const std::string orphan = standins.mark_for(std::string("orphan-") + (kill_all ? "a" : "s"));
    const std::string own_child = standins.mark_for(std::string("own-") + (kill_all ? "a" : "s"));
    const std::string of_browser = standins.mark_for(std::string("of-browser-") + (kill_all ? "a" : "s"));
    const std::string of_program = standins.mark_for(std::string("of-program-") + (kill_all ? "a" : "s"));
    standins.orphan(orphan);
    standins.direct_child("msedge", own_child);
    // An unmarked "chromium" and a "browser_test" each start a marked child.
    for (auto [parent, mark] : {std::pair{"chromium", of_browser}, std::pair{"browser_test", of_program}}) {
      const std::string inner = "\"$STANDIN\" -c \"read _ <>\\\"\\$FIFO\\\"\" \"$MARK\" & read _ <>\"$FIFO\"";
      standins.orphaned("\"" + (standins.bin / parent).string() + "\" -c '" + inner + "' unmarked", mark);
    }
    for (const auto& m : {orphan, own_child, of_browser, of_program}) ASSERT_TRUE(standins.wait_alive(m)) << m;
    sweep(kill_all);
    EXPECT_FALSE(standins.alive(orphan));
    EXPECT_FALSE(fs::exists(orphan.substr(16))) << "a swept temporary profile is removed";
    EXPECT_EQ(standins.alive(own_child), !kill_all);
    EXPECT_EQ(standins.alive(of_browser), !kill_all);
    EXPECT_EQ(standins.alive(of_program), !kill_all);
  }
}

TEST_F(SweepTest, UnmarkedAndOtherUsersBrowsersAreLeftAlone) {
  const fs::path other = root.path() / "other-profile";
  const fs::path nested = root.path() / "sub" / "pellix-nested";
  const fs::path douyin = root.path() / "douyin-profile";
  const std::string douyin_mark = "--user-data-dir=" + douyin.string();
  fs::create_directories(douyin / "Default");
  const std::string marked = standins.mark_for("not-a-browser");
  standins.orphan("--user-data-dir=" + other.string());
  standins.orphan("--user-data-dir=" + nested.string());
  standins.orphaned("\"" + (standins.bin / "notabrowser").string() + "\" -c 'read _ <>\"$FIFO\"' \"$MARK\"", marked);
  standins.orphan(douyin_mark);
  std::string nobody_mark;
  if (::geteuid() == 0) {
    nobody_mark = standins.mark_for("nobody");
    standins.direct_child("chromium", nobody_mark, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  for (const std::string& m : {"--user-data-dir=" + other.string(), "--user-data-dir=" + nested.string(), marked,
                               douyin_mark, nobody_mark}) {
    if (!m.empty()) {
      ASSERT_TRUE(standins.wait_alive(m)) << m;
    }
  }
  sweep(true);
  EXPECT_TRUE(standins.alive("--user-data-dir=" + other.string()));
  EXPECT_TRUE(standins.alive("--user-data-dir=" + nested.string()));
  EXPECT_TRUE(standins.alive(marked));
  EXPECT_TRUE(standins.alive(douyin_mark)) << "without the Douyin profile in the SweepSpec it is unmarked";
  if (!nobody_mark.empty()) {
    EXPECT_TRUE(standins.alive(nobody_mark));
  }
  sweep(true, douyin);
  EXPECT_FALSE(standins.alive(douyin_mark));
  EXPECT_TRUE(fs::exists(douyin / "Default")) << "the Douyin profile holds the user's login: never removed";
}

TEST_F(SweepTest, ARealBrowserOfThisProcessIsSparedUnlessKillAll) {
  auto b = run(launch_chrome(LaunchSpec()));
  ASSERT_TRUE(b.ok()) << b.error();
  const std::string mark = "--user-data-dir=" + (*b)->profile().string();
  sweep(false);
  EXPECT_TRUE(standins.alive(mark));
  sweep(true);
  EXPECT_TRUE(none_naming(mark));
  EXPECT_FALSE(fs::exists((*b)->profile()));
  EXPECT_TRUE((*b)->exited());
}

}  // namespace
}  // namespace pellix::node::browser::testing
