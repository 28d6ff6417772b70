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
  for (;;) {
    if (got == r.bytes.size()) {
      // Past the reported size: the file grew; read on while the cap allows.
      if (got >= max_bytes + 1) break;
      r.bytes.resize(std::min<std::uint64_t>(max_bytes + 1, got + 65536));
    }
    const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.status = ReadStatus::kReadFailed;
      r.err = errno;
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  r.bytes.resize(got);
  if (got > max_bytes) {
    r.status = ReadStatus::kTooLarge;
    r.bytes.clear();
  }
  return r;
}

}  // namespace pellix::tools
