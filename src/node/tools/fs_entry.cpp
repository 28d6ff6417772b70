#include "src/node/tools/fs_entry.hpp"

namespace pellix::tools {

Json fs_entry_json(const FsEntry& e) {
  Json j = {{"name", e.name}, {"dir", e.dir}, {"mtime", e.mtime}};
  if (e.size != 0) j["size"] = e.size;
  return j;
}

}  // namespace pellix::tools
