// File helpers: bounded reads, atomic replace, private folders.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "src/base/result.hpp"

namespace pellix {

namespace fs = std::filesystem;

// Whole file, failing with the OS text; refuses files larger than max_bytes
// (checked while reading, so a growing file or a device costs no more).
Result<std::string> read_file(const fs::path& path, std::size_t max_bytes = SIZE_MAX);

// The last max_bytes bytes of a regular file (the whole file when smaller).
struct FileTail {
  std::string bytes;
  bool from_start = true;  // the tail begins at offset 0
};
Result<FileTail> read_file_tail(const fs::path& path, std::size_t max_bytes);

struct AtomicWriteOptions {
  // Mode of a new file; an existing file keeps its own mode unless force_mode.
  mode_t mode = 0644;
  bool force_mode = false;
  // When the target is a symbolic link, replace the link's target, not the link.
  bool follow_symlink = true;
  // Sibling temp file; empty picks "<name>.<pid>.<n>.tmp".
  std::string temp_name;
};

// Writes a sibling temp file, syncs it and renames it over the target, so a
// reader sees the old or the new content, never a mix.
Status write_file_atomic(const fs::path& path, std::string_view data, const AtomicWriteOptions& opts = {});

// Creates the folder and its missing parents; new folders get `mode`.
Status make_dirs(const fs::path& path, mode_t mode = 0700);

// Modification time in nanoseconds, compared for equality only.
std::optional<std::int64_t> file_mtime_ns(const fs::path& path);
Result<std::int64_t> file_mtime_ns_or_error(const fs::path& path);

}  // namespace pellix
