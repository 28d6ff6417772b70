// node_log's folder is set once per process: the agent tests share one temp
// folder and read their own lines by session id.
#pragma once

#include <filesystem>

#include "src/node/node_log.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node::agent::testing {

// Removed at exit; lines logged after that are dropped, as node_log never creates the folder.
inline const std::filesystem::path& log_dir() {
  static const pellix::testing::TempDir dir;
  static const bool set = set_node_dir(dir.path());
  (void)set;
  return dir.path();
}

}  // namespace pellix::node::agent::testing
