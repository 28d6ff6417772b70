// The recycle bin: the freedesktop Trash. A file on the file system of the
// home trash ($XDG_DATA_HOME/Trash) goes there; a file on another file system
// goes to the trash of that file system's top folder ($topdir/.Trash/$uid when
// an administrator prepared it, else $topdir/.Trash-$uid). Each trashed item
// gets its .trashinfo with the original path and the deletion time, so file
// managers can restore it. Nothing is ever copied across file systems.
//
// Thread-safety: calls may run concurrently; names in the trash are reserved
// with exclusive creation of the .trashinfo file.
#pragma once

#include <filesystem>

#include "src/base/result.hpp"

namespace pellix::platform {

struct TrashedItem {
  std::filesystem::path file;  // where the item now lies, inside <trash>/files
  std::filesystem::path info;  // its <trash>/info/<name>.trashinfo
};

// Moves a file, link or folder (whole) into the trash. A link is trashed
// itself, not what it points to. Fails with the system's text.
Result<TrashedItem> move_to_trash(const std::filesystem::path& path);

}  // namespace pellix::platform
