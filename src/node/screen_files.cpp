#include "src/node/screen_files.hpp"

#include <sys/stat.h>

#include <chrono>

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

// Not empty, not "." or "..", no "/", "\" or ":".
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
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

Status write_screen_file(const std::filesystem::path& node_dir, std::string_view file_name, std::string_view bytes) {
  const auto dir = node_dir / core_texts::kScreensFolder;
  if (auto made = make_dirs(dir); !made) return fail(pellix::fill(core_texts::kScreensDirFailed, made.error()));
  AtomicWriteOptions opts;
  opts.mode = 0600;
  opts.follow_symlink = false;
  if (auto wrote = write_file_atomic(dir / std::string(file_name), bytes, opts); !wrote) {
    return fail(pellix::fill(core_texts::kScreenWriteFailed, wrote.error()));
  }
  return {};
}

std::optional<std::string> screen_file_name(std::string_view prefix, std::string_view session_id, std::int64_t ns) {
  if (!plain_file_name(session_id)) return std::nullopt;
  return std::string(prefix) + std::string(session_id) + "-" + std::to_string(ns) + ".png";
}

std::int64_t screen_clock_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::int64_t>(ns);
}

Result<Json> save_screen_png(Json value, const std::filesystem::path& node_dir, const std::string& session_id) {
  const Json* b64 = value.is_object() ? json_member(value, "b64") : nullptr;
  if (!b64 || !b64->is_string() || b64->get_ref<const std::string&>().empty()) {
    return fail(std::string(core_texts::kScreenNoPixels));
  }
  auto bytes = base64_decode(b64->get_ref<const std::string&>());
  if (!bytes) return fail(pellix::fill(core_texts::kScreenBadBase64, core_texts::kScreenBadBase64Reason));
  // Checked before the folder is made: a refused id leaves nothing behind.
  const auto name = screen_file_name("", session_id, screen_clock_ns());
  if (!name) return fail(pellix::fill(core_texts::kScreenWriteFailed, core_texts::kScreenBadSessionReason));
  PELLIX_TRY_VOID(write_screen_file(node_dir, *name, *bytes));
  value.erase("b64");
  value["image"] = *name;
  return value;
}

}  // namespace pellix::node
