// One entry of a folder listing.
//
// Thread-safety: plain value; fs_entry_json is pure.
#pragma once

#include <cstdint>
#include <string>

#include "src/base/json.hpp"

namespace pellix::tools {

struct FsEntry {
  std::string name;  // valid UTF-8; unconvertible bytes became U+FFFD
  bool dir = false;  // a link to a folder is not a folder
  std::uint64_t size = 0;   // 0 for folders
  std::uint64_t mtime = 0;  // ms since the Unix epoch
};

// {"dir","mtime","name","size"}, `size` left out when 0.
Json fs_entry_json(const FsEntry& e);

}  // namespace pellix::tools
