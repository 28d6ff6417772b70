#include "src/node/tools/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "src/base/utf8.hpp"
#include "src/node/tools/share_path.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 11> kSkippedFolders = {
    "out",    "dist",         "build",       "target",      "vendor",         "node_modules",
    "__pycache__", "desktop.ini", "thumbs.db", "$recycle.bin", "system volume information"};

bool skipped_folder(std::string_view name) {
  if (!name.empty() && name.front() == '.') return true;
  const std::string lower = utf8::to_lower(utf8::make_valid(name));
  for (auto s : kSkippedFolders) {
    if (lower == s) return true;
  }
  return false;
}

// A link counts as a file only when it leads to a small regular file inside the boundary.
bool link_counts(const fs::path& link, const TreeWalk& walk) {
  struct stat st {};
  if (::stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) > kWalkMaxFileSize) return false;
  if (!walk.boundary) return true;
  std::error_code ec;
  const fs::path real = fs::canonical(link, ec);
  return !ec && path_within(real, *walk.boundary);
}

void add_file(TreeWalk& walk, fs::path file) {
  --walk.budget;
  if (!walk.on_file) {
    walk.files.push_back(std::move(file));
  } else if (!walk.on_file(std::move(file))) {
    walk.budget = 0;
  }
}

void walk_fd(int dir_fd, const fs::path& folder, int depth, TreeWalk& walk) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  while (walk.budget > 0) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (!ent) break;
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = ent->d_type;
    struct stat st {};
    bool have_stat = false;
    if (type == DT_UNKNOWN || (type == DT_REG && walk.check_sizes)) {
      if (::fstatat(dir_fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_stat = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (skipped_folder(name) || depth + 1 > kWalkMaxDepth) continue;
      // Opened relative to this folder without following a link, so a folder
      // swapped for a link meanwhile is not entered.
      const int sub = ::openat(dir_fd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk_fd(sub, folder / ent->d_name, depth + 1, walk);
    } else if (type == DT_REG) {
      if (!have_stat || static_cast<std::uint64_t>(st.st_size) <= kWalkMaxFileSize) {
        add_file(walk, folder / ent->d_name);
      }
    } else if (type == DT_LNK) {
      fs::path p = folder / ent->d_name;
      if (link_counts(p, walk)) add_file(walk, std::move(p));
    }
    // FIFOs, sockets and devices are never candidates.
  }
  ::closedir(dir);
}

}  // namespace

void walk_share_tree(const fs::path& folder, int depth, TreeWalk& walk) {
  if (depth > kWalkMaxDepth || walk.budget == 0) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  walk_fd(fd, folder, depth, walk);
}

}  // namespace pellix::tools
