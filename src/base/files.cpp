/*
 * Reads, replaces and stats files through POSIX calls, turning errno into the error text of a
 * Result. Descriptors sit in a small owner that closes them on every return path, and reads and
 * writes resume after EINTR. The atomic writer depends on its order: settle the target and mode,
 * fill and sync a sibling temp file, then rename it.
 */
#include "src/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "src/base/os_error.hpp"

namespace pellix {

namespace {

// Sole owner of a descriptor; copying is deleted because two owners would close the same number
// twice. A negative value means nothing is held, so a failed open can be wrapped before it is
// checked.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { if (fd >= 0) ::close(fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Call it straight after the failing system call, before anything else can overwrite errno.
Error errno_error() { return fail(os_error_text(errno)); }

}  // namespace

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return errno_error();
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) break;
    // Tested before appending, so `out` never outgrows the limit: with max_bytes 10, an 11-byte
    // file fails with EFBIG, while one of exactly 10 bytes is returned.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(os_error_text(EFBIG));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<FileTail> read_file_tail(const fs::path& path, std::size_t max_bytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return errno_error();
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return errno_error();
  // Seeking back from the end relies on st_size, which is meaningful for regular files but not for
  // pipes or devices.
  if (!S_ISREG(st.st_mode)) return fail(os_error_text(EINVAL));
  FileTail tail;
  off_t start = 0;
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    // For 100 bytes and a limit of 30, reading starts at offset 70 and from_start turns false. At
    // exactly 30 bytes the whole file is read and the flag stays true.
    start = st.st_size - static_cast<off_t>(max_bytes);
    tail.from_start = false;
  }
  if (::lseek(f.fd, start, SEEK_SET) < 0) return errno_error();
  char buf[65536];
  // The limit is enforced again here because the file may grow after fstat; if it shrinks, the
  // zero-byte read ends the loop early.
  while (tail.bytes.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buf, max_bytes - tail.bytes.size());
    const ssize_t n = ::read(f.fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) break;
    tail.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return tail;
}

Status write_file_atomic(const fs::path& path, std::string_view data, const AtomicWriteOptions& opts) {
  static std::atomic<unsigned> counter{0};
  fs::path target = path;
  if (opts.follow_symlink) {
    std::error_code ec;
    // Follows chains link by link, at most 40 hops, so a loop of links cannot hang the call.
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
      fs::path link = fs::read_symlink(target, ec);
      if (ec) break;
      // A relative link is resolved against the folder holding the link: /a/b/conf pointing to
      // ../c becomes /a/b/../c.
      target = link.is_absolute() ? link : target.parent_path() / link;
    }
  }
  mode_t mode = opts.mode;
  struct stat st {};
  if (!opts.force_mode && ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // Pid and counter keep writers in different processes and threads on separate temp files, e.g.
  // "conf.json.4711.0.tmp". A caller-supplied temp_name has no such protection.
  const std::string name = opts.temp_name.empty()
      ? target.filename().string() + "." + std::to_string(::getpid()) + "." +
            std::to_string(counter.fetch_add(1)) + ".tmp"
      : opts.temp_name;
  // Being in the target's folder normally keeps both names on one filesystem, which rename
  // requires.
  const fs::path tmp = target.parent_path() / name;

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno_error();
  {
    Fd f(fd);
    ::fchmod(f.fd, mode);  // umask must not widen or narrow what was asked
    std::size_t off = 0;
    while (off < data.size()) {
      const ssize_t n = ::write(f.fd, data.data() + off, data.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first because unlink may change errno.
        const int e = errno;
        ::unlink(tmp.c_str());
        return fail(os_error_text(e));
      }
      off += static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) {
      const int e = errno;
      ::unlink(tmp.c_str());
      return fail(os_error_text(e));
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
  return {};
}

Status make_dirs(const fs::path& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(os_error_text(EEXIST));
  }
  const fs::path parent = path.parent_path();
  // Recursion creates the outermost missing folder first. It stops at an empty parent for relative
  // paths, and at the root, which is its own parent.
  if (!parent.empty() && parent != path) PELLIX_TRY_VOID(make_dirs(parent, mode));
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno_error();
  return {};
}

Result<std::int64_t> file_mtime_ns_or_error(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_error();
  // 2 s and 5 ns become 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::optional<std::int64_t> file_mtime_ns(const fs::path& path) {
  auto r = file_mtime_ns_or_error(path);
  if (!r) return std::nullopt;
  return *r;
}

}  // namespace pellix
