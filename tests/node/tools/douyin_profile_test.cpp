#include "src/node/tools/douyin_profile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/node/douyin_login_state.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_ctx.hpp"
#include "src/node/tools/douyin_cookies.hpp"
#include "src/node/tools/texts.hpp"
#include "src/platform/find_browser.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

extern char** environ;

namespace pellix::tools {
namespace {

namespace fs = std::filesystem;
using pellix::testing::write_test_file;

TEST(DouyinProfileDir, EnvironmentOrTheNodeFolder) {
  const fs::path node = "/n";
  struct Case {
    const char* label;
    std::optional<std::string> env;
    fs::path want;
  };
  const Case cases[] = {
      {"set", "/elsewhere/profile", "/elsewhere/profile"},
      {"unset", std::nullopt, "/n/profiles/douyin"},
      {"empty", "", "/n/profiles/douyin"},
      {"invalid UTF-8", "/bad\xff", "/n/profiles/douyin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pellix::testing::ScopedEnv env;
    if (c.env) env.set("DOUYIN_PROFILE", *c.env);
    else env.unset("DOUYIN_PROFILE");
    EXPECT_EQ(douyin_profile_dir(node), c.want);
  }
}

TEST(DouyinCookiePairs, SubdomainsOfTheCookieDomainInOrder) {
  const std::vector<BrowserCookie> cookies = {
      {"sessionid", "v1", ".douyin.com"}, {"bare", "v2", "douyin.com"},   {"ttwid", "v3", "www.douyin.com"},
      {"other", "v4", ".example.com"},    {"sub", "v5", ".live.douyin.com"}, {"fake", "v6", ".douyin.com.evil"},
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Substring rule: a domain that merely contains ".douyin.com" is kept, as the filter is specified.
  EXPECT_EQ(douyin_cookie_pairs(cookies),
            (Pairs{{"sessionid", "v1"}, {"ttwid", "v3"}, {"sub", "v5"}, {"fake", "v6"}}));
  EXPECT_TRUE(douyin_cookie_pairs({}).empty());
}

// The slot is set once per process: each scenario runs in a child of its own.
class DouyinResetDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Starts the node unpaired with the profile at `profile_`.
  void start_node() {
    env_.set("DOUYIN_PROFILE", profile_.string());
    node::set_douyin_profile_chooser([](const fs::path& dir) { return douyin_profile_dir(dir); });
    fs::create_directories(node_);
    write_test_file(node_ / "home-node.toml", "");
    (void)node::load_node(node_ / "home-node.toml");
  }
  void remember_login() {
    node::douyin_login_record().set({.last_ok_ms = 5, .keys = {"sessionid"}});
    node::douyin_check_failures().raise();
  }
  bool login_kept() {
    return node::douyin_login_record().get().keys == std::vector<std::string>{"sessionid"} &&
           node::douyin_check_failures().count() == 1;
  }
  bool login_cleared() { return node::douyin_login_record().get().empty() && node::douyin_check_failures().count() == 0; }
  std::string log() { return read_file(node_ / "node.log").value_or(""); }
  // Runs the scenario in a child; its gtest failures end it with code 1.
  template <class F>
  void in_child(F scenario) {
    EXPECT_EXIT(
        {
          scenario();
          const int code = ::testing::Test::HasFailure() ? 1 : 0;
          tmp_.remove();
          std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
  }

  pellix::testing::ScopedEnv env_;
  pellix::testing::TempDir tmp_;
  fs::path node_ = tmp_ / "node";
  fs::path profile_ = tmp_ / "profile";
};

TEST_F(DouyinResetDeathTest, NoFolderChosenOrPresentSucceedsQuietly) {
  in_child([&] {
    EXPECT_TRUE(reset_douyin_login().ok());  // the node has not started
    start_node();
    remember_login();
    EXPECT_TRUE(reset_douyin_login().ok());
    EXPECT_EQ(log().find(texts::kDouyinLoginCleared), std::string::npos);
  });
}

TEST_F(DouyinResetDeathTest, UnpairedThenPairedStartKeepsTheFirstFolder) {
  in_child([&] {
    start_node();
    EXPECT_EQ(node::douyin_profile_slot(), profile_);
    pellix::testing::TempDir other;
    write_test_file(other / "home-node.toml", "[server]\ntoken = \"tok\"\nname = \"pc\"\n");
    env_.unset("DOUYIN_PROFILE");
    EXPECT_NE(node::load_node(other / "home-node.toml"), nullptr);
    EXPECT_EQ(node::douyin_profile_slot(), profile_);
  });
}

TEST_F(DouyinResetDeathTest, WhatTheResetDeletes) {
  in_child([&] {
    start_node();
    // Not a profile: refused, nothing changed.
    fs::create_directories(profile_);
    remember_login();
    const Status refused = reset_douyin_login();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), fill(texts::kNotAProfile, profile_.string()));
    EXPECT_TRUE(fs::exists(profile_));
    EXPECT_TRUE(login_kept());

    // "Default" alone is enough; a link inside goes, what it points to stays.
    fs::create_directories(profile_ / "Default");
    write_test_file(tmp_ / "outside.txt", "keep me");
    fs::create_symlink(tmp_ / "outside.txt", profile_ / "Default" / "Cookies");
    fs::create_directory_symlink(tmp_.path(), profile_ / "loop");
    ASSERT_TRUE(reset_douyin_login().ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile_)));
    EXPECT_EQ(read_file(tmp_ / "outside.txt").value_or(""), "keep me");
    EXPECT_TRUE(login_cleared());
    EXPECT_NE(log().find("[browser] 抖音登录态已清除（profile 已删）"), std::string::npos);

    // "Local State" alone too, and a lock left by a process that is gone does not block.
    fs::create_directories(profile_);
    write_test_file(profile_ / "Local State", "{}");
    char host[256] = {0};
    ::gethostname(host, sizeof host - 1);
    fs::create_symlink(std::string(host) + "-999999999", profile_ / "SingletonLock");
    remember_login();
    ASSERT_TRUE(reset_douyin_login().ok());
    EXPECT_FALSE(fs::exists(profile_));
    EXPECT_TRUE(login_cleared());
  });
}

TEST_F(DouyinResetDeathTest, ARunningBrowserBlocksTheReset) {
  in_child([&] {
    start_node();
    fs::create_directories(profile_ / "Default");
    remember_login();
    char host[256] = {0};
    ::gethostname(host, sizeof host - 1);
    // A live lock holder of this host.
    fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), profile_ / "SingletonLock");
    const Status held = reset_douyin_login();
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error(), fill(texts::kProfileNotDeleted, fill(texts::kProfileInUse, ::getpid())));
    EXPECT_TRUE(fs::exists(profile_ / "Default"));
    EXPECT_TRUE(login_kept());
    // The same lock name from another host does not count.
    fs::remove(profile_ / "SingletonLock");
    fs::create_symlink("other-host-" + std::to_string(::getpid()), profile_ / "SingletonLock");
    fs::create_directories(profile_ / "Default");
    EXPECT_TRUE(reset_douyin_login().ok());
  });
}

// A real chromium on the profile, kept off the network.
TEST_F(DouyinResetDeathTest, RealBrowserOnTheProfile) {
  const std::optional<fs::path> browser = platform::find_browser();
  if (!browser) GTEST_SKIP() << "no chromium";
  in_child([&] {
    start_node();
    fs::create_directories(profile_);
    remember_login();
    const std::string data_dir = "--user-data-dir=" + profile_.string();
    std::vector<std::string> argv = {browser->string(),
                                     "--headless=new",
                                     "--no-sandbox",
                                     data_dir,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-gpu",
                                     "--proxy-server=127.0.0.1:9",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "about:blank"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // A group of its own, so that its helpers go with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int spawned = ::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);
    // The browser has made the profile once "Local State" or its lock is there.
    for (int i = 0; i < 300 && !fs::exists(fs::symlink_status(profile_ / "SingletonLock")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < 300 && !fs::exists(profile_ / "Local State") && !fs::exists(profile_ / "Default"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Status held = reset_douyin_login();
    EXPECT_FALSE(held.ok());
    if (!held.ok()) {
      EXPECT_TRUE(held.error().starts_with(fill(texts::kProfileNotDeleted, ""))) << held.error();
    }
    EXPECT_TRUE(login_kept());
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Its helpers hold the folder until they have gone too.
    Status after = reset_douyin_login();
    for (int i = 0; i < 100 && !after.ok(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      after = reset_douyin_login();
    }
    EXPECT_TRUE(after.ok()) << after.error();
    EXPECT_FALSE(fs::exists(profile_));
    EXPECT_TRUE(login_cleared());
  });
}

}  // namespace
}  // namespace pellix::tools
