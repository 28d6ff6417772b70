// Modification times as the file tools report them: milliseconds since the
// Unix epoch, 0 when unknown or before the epoch.
//
// Thread-safety: stateless.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace pellix::tools {

// Last-write time of the entry at `path`, following links; 0 when its
// metadata cannot be read.
std::uint64_t file_mtime_ms(const std::filesystem::path& path);

// The same from metadata already at hand.
std::uint64_t mtime_ms_of(const struct stat& st);

}  // namespace pellix::tools
