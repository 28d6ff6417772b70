#include "src/node/tools/regular_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pellix::tools {

RegularRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  RegularRead r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r.status = ReadStatus::kOpenFailed;
    r.err = errno;
    return r;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &r.st) != 0) {
    r.status = ReadStatus::kReadFailed;
    r.err = errno;
    return r;
  }
  if (!S_ISREG(r.st.st_mode)) {
    r.status = ReadStatus::kNotRegular;
    return r;
  }
  if (static_cast<std::uint64_t>(r.st.st_size) > max_bytes) {
    r.status = ReadStatus::kTooLarge;
    return r;
  }
  r.bytes.resize(static_cast<std::size_t>(r.st.st_size));
  std::size_t got = 0;
  char probe[4096];
  for (;;) {
    // Up to the reported size straight into the buffer; past it (the file
    // grew) through a small probe, while the cap allows.
    const bool within = got < r.bytes.size();
    const ssize_t n = within ? ::read(fd, r.bytes.data() + got, r.bytes.size() - got) : ::read(fd, probe, sizeof probe);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.status = ReadStatus::kReadFailed;
      r.err = errno;
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    if (!within) {
      if (r.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
        r.status = ReadStatus::kTooLarge;
        r.bytes.clear();
        return r;
      }
      r.bytes.append(probe, static_cast<std::size_t>(n));
    }
    got += static_cast<std::size_t>(n);
  }
  r.bytes.resize(got);  // shrank meanwhile
  return r;
}

}  // namespace pellix::tools
