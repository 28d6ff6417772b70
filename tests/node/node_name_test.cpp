#include "src/node/node_name.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

TEST(CleanNodeName, Rule) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"DESKTOP-AB12", "desktop-ab12"},
      {"PC-01\r\n", "pc-01"},
      {"   \t\n", std::nullopt},
      {"", std::nullopt},
      {"\u3000名字\u3000", "名字"},
      {"ÄÖÜ-Box", "äöü-box"},
      {std::string(45, 'X'), std::string(40, 'x')},
      {std::string(37, 'A') + "   " + "TAIL", std::string(37, 'a')},
      {std::string(39, ' ') + "AB", "a"},
      {std::string(40, ' ') + "AB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_node_name(c.in), c.want);
  }
}

// Runs detection with a fake `hostname` first on PATH.
class NodeNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("HOME_NODE_NAME").unset("COMPUTERNAME").unset("HOSTNAME");
    const char* path = std::getenv("PATH");
    env_.set("PATH", bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  void fake_hostname(const std::string& body) {
    const auto script = bin_ / "hostname";
    pellix::testing::write_test_file(script, "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
  }

  static NodeNameTimings short_timings() {
    using std::chrono::milliseconds;
    return NodeNameTimings{.overall = milliseconds(300), .poll = milliseconds(5), .after_exit = milliseconds(50)};
  }

  // Waits (bounded) until the pid named in the file is gone.
  bool pid_gone(const fs::path& pid_file) {
    auto text = read_file(pid_file);
    if (!text || text->empty()) return false;
    const pid_t pid = static_cast<pid_t>(std::stol(*text));
    return ::kill(pid, 0) != 0 && errno == ESRCH;
  }

  pellix::testing::ScopedEnv env_;
  pellix::testing::TempDir bin_;
};

TEST_F(NodeNameTest, SourcesInOrder) {
  fake_hostname("echo 'PC-01'\n");
  EXPECT_EQ(detect_node_name(short_timings()), "pc-01");
  env_.set("HOSTNAME", "from-env");
  EXPECT_EQ(detect_node_name(short_timings()), "pc-01");
  env_.set("COMPUTERNAME", "DESKTOP-AB12");
  env_.set("HOME_NODE_NAME", "   ");
  EXPECT_EQ(detect_node_name(short_timings()), "desktop-ab12");
  env_.set("HOME_NODE_NAME", " Mine ");
  EXPECT_EQ(detect_node_name(short_timings()), "mine");
}

TEST_F(NodeNameTest, BlankOrMissingHostnameFallsThrough) {
  fake_hostname("printf '  \\n'\n");
  EXPECT_EQ(detect_node_name(short_timings()), "desktop-pc");
  env_.set("HOSTNAME", "Box");
  EXPECT_EQ(detect_node_name(short_timings()), "box");
  env_.set("PATH", bin_.path().string());
  fs::remove(bin_ / "hostname");
  EXPECT_EQ(hostname_output(short_timings()), std::nullopt);
  EXPECT_EQ(detect_node_name(short_timings()), "box");
}

TEST_F(NodeNameTest, HangingHostnameCostsTheDeadlineAndLeavesNothingBehind) {
  const auto pids = bin_ / "pids";
  // A child that never ends and a detached grandchild that holds the output open.
  fake_hostname("setsid sleep 1000 &\necho $! > '" + pids.string() + ".grand'\necho $$ > '" + pids.string() +
                "'\nexec sleep 1000\n");
  env_.set("HOSTNAME", "fallback");
  const auto t = short_timings();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(detect_node_name(t), "fallback");
  EXPECT_GE(std::chrono::steady_clock::now() - start, t.overall);
  EXPECT_TRUE(pid_gone(pids));
  EXPECT_TRUE(pid_gone(fs::path(pids.string() + ".grand")));
}

TEST_F(NodeNameTest, EndedHostnameWhoseOutputStaysOpen) {
  const auto pids = bin_ / "pids";
  // The command ends at once, but a background child keeps the pipe open, so
  // the output never reaches its end: only the short after-exit wait is spent.
  fake_hostname("sleep 1000 &\necho $! > '" + pids.string() + "'\necho NAME\n");
  env_.set("HOSTNAME", "fallback");
  EXPECT_EQ(detect_node_name(short_timings()), "fallback");
  EXPECT_TRUE(pid_gone(pids));
}

TEST_F(NodeNameTest, OutputNotUtf8IsMadeValid) {
  fake_hostname("printf 'PC\\377X\\n'\n");
  EXPECT_EQ(detect_node_name(short_timings()), "pc\uFFFDx");
}

}  // namespace
}  // namespace pellix::node
