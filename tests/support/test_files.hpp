// Small file helpers for tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace pellix::testing {

// Creates or truncates the file with exactly these bytes.
inline void write_test_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the file's access and modification times to now + seconds (negative: in the past).
inline bool shift_test_mtime(const std::filesystem::path& p, long seconds, int flags = 0) {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += seconds;
  const struct timespec times[2] = {t, t};
  return ::utimensat(AT_FDCWD, p.c_str(), times, flags) == 0;
}

}  // namespace pellix::testing
