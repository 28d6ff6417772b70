#include "src/platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/platform/texts.hpp"

namespace pellix::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

Result<fs::path> xdg_dir(const char* var, const char* under_home) {
  if (auto v = absolute_env(var)) return *v;
  PELLIX_TRY(fs::path home, home_dir());
  return home / under_home;
}

}  // namespace

Result<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return fail(std::string(texts::kNoHomeDir));
}

Result<fs::path> xdg_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
Result<fs::path> xdg_config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> xdg_cache_home() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> xdg_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

Result<fs::path> app_local_data_dir(std::string_view identifier) {
  PELLIX_TRY(fs::path data, xdg_data_home());
  return data / std::string(identifier);
}

}  // namespace pellix::platform
