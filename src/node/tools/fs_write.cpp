#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/share_path.hpp"
#include "src/node/tools/text_codec.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

// A signed 64-bit decimal with an optional sign; nothing else.
std::optional<std::int64_t> parse_mtime(const std::string& s) {
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  std::uint64_t mag = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), mag);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  if (!negative && mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (negative && mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
}

bool permission_error(int e) { return e == EACCES || e == EPERM; }

// The bytes to write, from `b64` when it is a text, else from `text`.
Result<std::string> content_of(const Json& args) {
  if (auto b64 = json_string(args, "b64")) {
    auto bytes = base64_decode(*b64);
    if (!bytes) return sentence(texts::kBadBase64);
    if (bytes->size() > kWriteBytesLimit) return sentence(texts::kUploadTooLarge);
    return std::move(*bytes);
  }
  std::string text = json_string_or(args, "text");
  if (text.size() > kWriteTextLimit) return sentence(texts::kWriteTextTooLarge);
  if (json_string_or(args, "encoding") != "gb18030") return text;
  auto encoded = encode_gb18030(text);
  if (!encoded) return fail(fill(texts::kWriteFailed, os_error_text(EILSEQ)));
  return std::move(*encoded);
}

}  // namespace

Result<Json> fs_write(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kWrite));
  const auto& target = where.target;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return sentence(texts::kWriteIsFolder);
  PELLIX_TRY(const std::string bytes, content_of(args));

  if (auto expect = json_string(args, "expect_mtime")) {
    auto wanted = parse_mtime(*expect);
    if (!wanted) return sentence(texts::kBadMtime);
    if (exists && static_cast<std::int64_t>(file_mtime_ms(target)) != *wanted) return sentence(texts::kChangedOnDisk);
  }

  if (exists) {
    // A replaced file is a new one: a device or FIFO is never swapped for a plain file.
    if (!S_ISREG(st.st_mode)) return fail(fill(texts::kWriteFailed, os_error_text(EINVAL)));
    // The replacement goes through the folder, so ask the file itself whether it may be written.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      if (permission_error(e)) return sentence(texts::kWriteRefused);
      return fail(fill(texts::kWriteFailed, os_error_text(e)));
    }
    ::close(fd);
  }
  auto written = write_file_atomic(target, bytes, {.mode = 0644});
  if (!written.ok()) {
    if (written.error() == os_error_text(EACCES) || written.error() == os_error_text(EPERM)) {
      return sentence(texts::kWriteRefused);
    }
    return fail(fill(texts::kWriteFailed, written.error()));
  }
  return Json{{"ok", true}, {"size", bytes.size()}, {"mtime", file_mtime_ms(target)}};
}

}  // namespace pellix::tools
