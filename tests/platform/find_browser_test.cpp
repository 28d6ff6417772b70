#include "src/platform/find_browser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/scoped_env.hpp"

namespace pellix::platform {
namespace {

namespace fs = std::filesystem;

class FindBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pellix-browser-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates dir/name under the temp root; returns its path.
  fs::path make(const std::string& dir, const std::string& name, bool executable = true) {
    fs::create_directories(root_ / dir);
    fs::path p = root_ / dir / name;
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }
  std::string dir(const std::string& d) const { return (root_ / d).string(); }

  fs::path root_;
};

TEST_F(FindBrowserTest, NameOrderComesBeforePathOrder) {
  make("a", "microsoft-edge");
  fs::path chrome = make("b", "google-chrome");
  BrowserSearch s;
  s.path_list = dir("a") + ":" + dir("b");
  EXPECT_EQ(find_browser(s), chrome);
  fs::path chromium = make("b", "chromium");
  EXPECT_EQ(find_browser(s), chromium);
}

TEST_F(FindBrowserTest, SkipsWhatCannotRun) {
  make("a", "chromium", false);                  // not executable
  fs::create_directories(root_ / "a" / "google-chrome");  // a folder
  fs::path old_name = make("b", "chromium-browser");
  BrowserSearch s;
  s.path_list = dir("a") + "::relative:" + dir("b");
  EXPECT_EQ(find_browser(s), old_name);
  s.path_list = dir("a");
  EXPECT_EQ(find_browser(s), std::nullopt);
}

TEST_F(FindBrowserTest, AnExecutableSettingWins) {
  fs::path on_path = make("a", "chromium");
  fs::path chosen = make("custom", "my-browser");
  fs::path unusable = make("custom", "broken", false);
  BrowserSearch s;
  s.path_list = dir("a");
  s.explicit_path = chosen;
  EXPECT_EQ(find_browser(s), chosen);
  for (const fs::path& p : {unusable, root_ / "missing", fs::path()}) {
    SCOPED_TRACE(p.string());
    s.explicit_path = p;
    EXPECT_EQ(find_browser(s), on_path);
  }
}

TEST_F(FindBrowserTest, DefaultsToTheEnvironmentPath) {
  fs::path edge = make("a", "microsoft-edge");
  testing::ScopedEnv env;
  env.set("PATH", dir("a"));
  EXPECT_EQ(find_browser(), edge);
}

}  // namespace
}  // namespace pellix::platform
