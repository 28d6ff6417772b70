// Reading a whole regular file under a byte cap. The file is opened without
// blocking (a FIFO never stalls the caller), its kind is checked on the opened
// descriptor, and the cap holds while reading, so a file that grows or a link
// to a device costs at most the cap.
//
// Thread-safety: stateless.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pellix::tools {

enum class ReadStatus {
  kOk,
  kOpenFailed,  // errno kept in `err`
  kNotRegular,
  kTooLarge,    // above the cap, by its size or while reading
  kReadFailed,  // errno kept in `err`
};

struct RegularRead {
  ReadStatus status = ReadStatus::kOk;
  int err = 0;
  struct stat st {};  // of the opened file (valid from kNotRegular on)
  std::string bytes;
};

RegularRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace pellix::tools
