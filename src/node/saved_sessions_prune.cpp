#include "src/node/saved_sessions_prune.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "src/node/texts.hpp"

namespace pellix::node {

namespace {

bool earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

void prune_saved_sessions(const std::filesystem::path& node_dir) {
  struct timespec limit {};
  ::clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec -= kSavedSessionMaxAge.count();

  const auto folder = node_dir / core_texts::kSessionsFolder;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // unlinkat without AT_REMOVEDIR refuses folders, which stay untouched.
    if (earlier(st.st_mtim, limit)) (void)::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace pellix::node
