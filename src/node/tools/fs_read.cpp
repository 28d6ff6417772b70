#include <sys/stat.h>

#include "src/base/base64.hpp"
#include "src/base/utf8.hpp"
#include "src/node/tools/file_kind.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/regular_read.hpp"
#include "src/node/tools/share_path.hpp"
#include "src/node/tools/text_codec.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

}  // namespace

Result<Json> fs_read(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kRead));
  const auto& target = where.target;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return sentence(texts::kReadIsFolder);
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return sentence(texts::kFileGone);

  const FileKind kind = classify_file_name(target.filename().string());
  const std::uint64_t limit = kind.cls == FileClass::kText ? kReadTextLimit : kReadFileLimit;
  const std::string_view too_large = kind.cls == FileClass::kText    ? texts::kTextTooLarge
                                     : kind.cls == FileClass::kImage ? texts::kImageTooLarge
                                                                     : texts::kOtherTooLarge;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return sentence(too_large);

  // The size test is repeated on the opened file and while reading, so a file
  // swapped or grown since the metadata was read still costs at most the limit.
  RegularRead r = read_regular_file(target, limit);
  switch (r.status) {
    case ReadStatus::kOk: break;
    case ReadStatus::kTooLarge: return sentence(too_large);
    case ReadStatus::kNotRegular: return sentence(texts::kFileGone);
    default: return sentence(texts::kUnreadable);
  }
  const std::uint64_t mtime = mtime_ms_of(r.st);
  const std::uint64_t size = r.bytes.size();

  if (kind.cls != FileClass::kText) {
    const bool image = kind.cls == FileClass::kImage;
    return Json{{"ok", true},
                {"kind", image ? "image" : "binary"},
                {"mime", kind.mime},
                {"b64", base64_encode(r.bytes)},
                {"size", size},
                {"mtime", mtime}};
  }
  if (utf8::is_valid(r.bytes)) {
    return Json{{"ok", true}, {"kind", "text"}, {"text", std::move(r.bytes)}, {"encoding", "utf-8"}, {"mtime", mtime}};
  }
  auto decoded = decode_non_utf8_text(r.bytes);
  if (!decoded) return sentence(texts::kNotText);
  return Json{{"ok", true}, {"kind", "text"}, {"text", std::move(*decoded)}, {"encoding", "gb18030"}, {"mtime", mtime}};
}

}  // namespace pellix::tools
