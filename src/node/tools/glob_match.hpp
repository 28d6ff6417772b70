// The search's file-name filter: "*" matches any run of bytes (none
// included), "?" exactly one byte, every other byte itself; case-sensitive,
// over the UTF-8 bytes, against the whole name.
//
// Thread-safety: pure function.
#pragma once

#include <string_view>

namespace pellix::tools {

bool glob_match(std::string_view glob, std::string_view name);

}  // namespace pellix::tools
