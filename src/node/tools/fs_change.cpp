// mkdir, delete and rename: the operations that change a folder's names.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "src/base/files.hpp"
#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/share_path.hpp"
#include "src/node/tools/texts.hpp"
#include "src/platform/trash.hpp"

namespace pellix::tools {

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

bool exists_itself(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool bare_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view(":/\\\0", 4)) == std::string::npos;
}

}  // namespace

Result<Json> fs_mkdir(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kWrite));
  if (exists_itself(where.target)) return sentence(texts::kNameTaken);
  auto made = make_dirs(where.target, 0777);  // the umask decides, as for any new folder
  if (!made.ok()) return fail(fill(texts::kMkdirFailed, made.error()));
  return Json{{"ok", true}, {"mtime", file_mtime_ms(where.target)}};
}

Result<Json> fs_delete(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kWrite));
  if (!exists_itself(where.target)) return sentence(texts::kAlreadyGone);
  if (where.is_share_root()) return sentence(texts::kShareRootFixed);
  auto trashed = platform::move_to_trash(where.target);
  if (!trashed.ok()) return fail(fill(texts::kTrashFailed, trashed.error()));
  return Json{{"ok", true}};
}

Result<Json> fs_rename(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kWrite));
  if (!exists_itself(where.target)) return sentence(texts::kAlreadyGone);
  if (where.is_share_root()) return sentence(texts::kShareRootFixed);
  const std::string to(utf8::trim(json_string_or(args, "to")));
  if (!bare_name(to)) return sentence(texts::kBadNewName);
  const auto dest = where.target.parent_path() / to;
  PELLIX_TRY_VOID(check_repo_internals(dest, where.share_root, node::full_control_on(config)));
  if (exists_itself(dest)) return sentence(texts::kNameTaken);
  // No-replace rename: a name that appeared since the check is not overwritten.
  int rc = ::renameat2(AT_FDCWD, where.target.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) rc = ::rename(where.target.c_str(), dest.c_str());  // file system without it
  if (rc != 0) {
    const int e = errno;
    if (e == EEXIST) return sentence(texts::kNameTaken);
    return fail(fill(texts::kRenameFailed, os_error_text(e)));
  }
  return Json{{"ok", true}, {"mtime", file_mtime_ms(dest)}};
}

}  // namespace pellix::tools
