// How `read` treats a file, by the extension of its name.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pellix::tools {

enum class FileClass { kImage, kText, kOther };

struct FileKind {
  FileClass cls = FileClass::kOther;
  std::string_view mime;  // empty for text
};

// The part after the last ".", lower-cased; empty when the name has no dot or
// its only dot is its first character (".gitignore").
std::string file_extension(std::string_view name);

FileKind classify_file_name(std::string_view name);

}  // namespace pellix::tools
