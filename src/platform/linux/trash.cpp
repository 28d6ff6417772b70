#include "src/platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "src/base/files.hpp"
#include "src/base/os_error.hpp"

namespace pellix::platform {

namespace fs = std::filesystem;

namespace {

Error errno_error(int e) { return fail(os_error_text(e)); }

fs::path home_trash_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return fs::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  return fs::path(home && home[0] ? home : "/") / ".local" / "share" / "Trash";
}

// Device of the path, or of its nearest existing ancestor (the trash may not exist yet).
std::optional<dev_t> device_of_nearest(fs::path p) {
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

// The highest folder above `path` that is still on device `dev`: its mount point.
fs::path top_dir_of(const fs::path& path, dev_t dev) {
  fs::path top = path.parent_path();
  while (top.has_relative_path()) {
    const fs::path up = top.parent_path();
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  return top;
}

// A trash folder we may use: a real folder (not a link) owned by us.
bool usable_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) return false;
    if (::lstat(dir.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool ensure_trash_layout(const fs::path& trash) {
  return usable_private_dir(trash) && usable_private_dir(trash / "files") && usable_private_dir(trash / "info");
}

std::optional<fs::path> top_dir_trash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  // $topdir/.Trash counts only when it is a sticky folder and not a link.
  struct stat st {};
  const fs::path shared = top / ".Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const fs::path mine = shared / uid;
    if (ensure_trash_layout(mine)) return mine;
  }
  const fs::path own = top / (".Trash-" + uid);
  if (ensure_trash_layout(own)) return own;
  return std::nullopt;
}

// RFC 2396 escaping of every byte but the unreserved ones and "/".
std::string escape_path(const std::string& raw) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

bool write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<TrashedItem> move_to_trash(const fs::path& path_in) {
  std::error_code ec;
  const fs::path path = fs::absolute(path_in, ec).lexically_normal();
  if (ec) return errno_error(ec.value());
  if (!path.has_relative_path()) return errno_error(EBUSY);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno_error(errno);

  // The home trash when it shares the item's file system, else the top folder's.
  fs::path trash = home_trash_dir();
  std::string recorded = path.string();
  const auto home_dev = device_of_nearest(trash);
  if (home_dev && *home_dev == st.st_dev && make_dirs(trash.parent_path(), 0700).ok() && ensure_trash_layout(trash)) {
    // absolute path recorded
  } else {
    const fs::path top = top_dir_of(path, st.st_dev);
    auto dir = top_dir_trash(top);
    if (!dir) return errno_error(EXDEV);
    trash = *dir;
    recorded = path.lexically_relative(top).string();  // top-folder trashes record paths below it
  }

  const std::string base = path.filename().string();
  const std::string info_text = "[Trash Info]\nPath=" + escape_path(recorded) + "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n <= 100000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path dest = trash / "files" / name;
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno_error(errno);
    }
    struct stat taken {};
    if (::lstat(dest.c_str(), &taken) == 0) {  // a leftover without its info file
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    const bool written = write_all(fd, info_text);
    const int write_err = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      return errno_error(write_err);
    }
    if (::rename(path.c_str(), dest.c_str()) != 0) {
      const int e = errno;
      ::unlink(info.c_str());
      return errno_error(e);
    }
    return TrashedItem{dest, info};
  }
  return errno_error(EEXIST);
}

}  // namespace pellix::platform
