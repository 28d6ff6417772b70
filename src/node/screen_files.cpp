#include "src/node/screen_files.hpp"

#include <sys/stat.h>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace {

constexpr std::size_t kMaxScreenNameBytes = 120;

bool acceptable_screen_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxScreenNameBytes) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<Json> read_screen_file(const std::filesystem::path& node_dir, const Json& payload) {
  const auto name = json_string(payload, "name");
  if (!name || !acceptable_screen_name(*name)) return fail(std::string(core_texts::kBadScreenName));
  const auto file = node_dir / core_texts::kScreensFolder / *name;
  struct stat st {};
  // lstat: a link planted in the folder would hand out any file of this user.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Json{{"missing", true}, {"ok", false}};
  auto bytes = read_file(file);
  if (!bytes) return fail(pellix::fill(core_texts::kScreenUnreadable, bytes.error()));
  return Json{{"b64", base64_encode(*bytes)}, {"ok", true}};
}

}  // namespace pellix::node
