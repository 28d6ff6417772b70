#include "src/platform/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/platform/scoped_env.hpp"

namespace pellix::platform {
namespace {

using testing::ScopedEnv;
using Path = std::filesystem::path;

TEST(PathsTest, XdgFoldersFollowTheirVariablesOrHome) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // of each XDG_* variable
    Path data, config, cache;
  } cases[] = {
      {"unset", std::nullopt, "/h/.local/share", "/h/.config", "/h/.cache"},
      {"empty", "", "/h/.local/share", "/h/.config", "/h/.cache"},
      {"relative", "rel/dir", "/h/.local/share", "/h/.config", "/h/.cache"},
      {"absolute", "/x", "/x", "/x", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("HOME", "/h");
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.set(v, c.value);
    EXPECT_EQ(*xdg_data_home(), c.data);
    EXPECT_EQ(*xdg_config_home(), c.config);
    EXPECT_EQ(*xdg_cache_home(), c.cache);
  }
}

TEST(PathsTest, AppLocalDataDirIsTheIdentifierInTheDataHome) {
  ScopedEnv env;
  env.set("HOME", "/h");
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(*app_local_data_dir(), Path("/h/.local/share/com.orvane.pellix"));
  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(*app_local_data_dir(), Path("/data/com.orvane.pellix"));
  EXPECT_EQ(*app_local_data_dir("other.app"), Path("/data/other.app"));
}

TEST(PathsTest, HomeFallsBackToTheAccountEntry) {
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env;
    env.set("HOME", home);
    auto r = home_dir();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Path(pw->pw_dir));
  }
}

TEST(PathsTest, RuntimeDirHasNoFallback) {
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(xdg_runtime_dir(), std::nullopt);
  env.set("XDG_RUNTIME_DIR", "/run/user/1");
  EXPECT_EQ(xdg_runtime_dir(), Path("/run/user/1"));
}

}  // namespace
}  // namespace pellix::platform
