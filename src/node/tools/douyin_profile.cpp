#include "src/node/tools/douyin_profile.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/douyin_login_state.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/texts.hpp"
#include "src/platform/browser_profile_user.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;

std::filesystem::path douyin_profile_dir(const fs::path& node_dir) {
  const char* env = ::getenv(std::string(texts::kDouyinProfileEnv).c_str());
  // An empty value names no folder.
  if (env && *env && utf8::is_valid(env)) return fs::path(env);
  return node_dir / texts::kProfilesFolder / texts::kDouyinProfileFolder;
}

namespace {

bool has_entry(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

Status reset_douyin_login() {
  const std::optional<fs::path> folder = node::douyin_profile_slot();
  if (!folder) return {};
  std::error_code ec;
  (void)fs::status(*folder, ec);
  if (ec) return {};
  if (!has_entry(*folder / texts::kProfileLocalState) && !has_entry(*folder / texts::kProfileDefault)) {
    return fail(fill(texts::kNotAProfile, folder->string()));
  }
  if (auto pid = platform::browser_on_profile(*folder)) {
    return fail(fill(texts::kProfileNotDeleted, fill(texts::kProfileInUse, *pid)));
  }
  // remove_all deletes a link itself, never what it points to.
  fs::remove_all(*folder, ec);
  if (ec) return fail(fill(texts::kProfileNotDeleted, ec.message()));
  node::douyin_login_record().clear();
  node::douyin_check_failures().clear();
  node::node_log(fill(texts::kBrowserLogLine, texts::kDouyinLoginCleared));
  return {};
}

}  // namespace pellix::tools
