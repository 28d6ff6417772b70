#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "src/base/utf8.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/fs_entry.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/share_path.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

constexpr std::array<std::string_view, 4> kHidden = {"thumbs.db", "desktop.ini", "$recycle.bin",
                                                     "system volume information"};

bool hidden(std::string_view name, const std::string& lower) {
  if (name.rfind("~$", 0) == 0) return true;
  return std::find(kHidden.begin(), kHidden.end(), lower) != kHidden.end();
}

// A JSON integer in [0, INT64_MAX], else 0.
std::uint64_t offset_arg(const Json& args) {
  const Json* m = json_member(args, "offset");
  if (!m || !m->is_number_integer()) return 0;
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : u;
  }
  const auto i = m->get<std::int64_t>();
  return i < 0 ? 0 : static_cast<std::uint64_t>(i);
}

// A JSON integer from 0 up, 0 giving 1 and the page maximum capping it; anything else the maximum.
std::uint64_t limit_arg(const Json& args) {
  const Json* m = json_member(args, "limit");
  if (!m || !m->is_number_integer()) return kListPageMax;
  if (!m->is_number_unsigned() && m->get<std::int64_t>() < 0) return kListPageMax;
  const auto u = m->get<std::uint64_t>();
  return u == 0 ? 1 : std::min(u, kListPageMax);
}

struct Listed {
  FsEntry entry;
  std::string key;  // lower-cased name
};

}  // namespace

Result<Json> fs_list(node::ConfigStore& config, const Json& args) {
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kRead));
  struct stat st {};
  if (::stat(where.target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return sentence(texts::kNotAFolder);

  const int fd = ::open(where.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return sentence(texts::kListRefused);
  }
  std::vector<Listed> all;
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view raw = ent->d_name;
    if (raw == "." || raw == "..") continue;
    // One metadata call per entry: the enumeration itself carries no size or time here.
    struct stat es {};
    if (::fstatat(fd, ent->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Listed l;
    l.entry.name = utf8::make_valid(raw);
    l.key = utf8::to_lower(l.entry.name);
    if (hidden(l.entry.name, l.key)) continue;
    l.entry.dir = S_ISDIR(es.st_mode);
    l.entry.size = S_ISREG(es.st_mode) ? static_cast<std::uint64_t>(es.st_size) : 0;
    l.entry.mtime = mtime_ms_of(es);
    all.push_back(std::move(l));
  }
  ::closedir(dir);

  std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) {
    if (a.entry.dir != b.entry.dir) return a.entry.dir;
    return a.key < b.key;
  });

  const std::uint64_t offset = offset_arg(args);
  const std::uint64_t limit = limit_arg(args);
  Json entries = Json::array();
  for (std::uint64_t i = offset; i < all.size() && i - offset < limit; ++i) entries.push_back(fs_entry_json(all[i].entry));
  return Json{{"ok", true}, {"entries", std::move(entries)}, {"total", all.size()}, {"offset", offset}};
}

}  // namespace pellix::tools
