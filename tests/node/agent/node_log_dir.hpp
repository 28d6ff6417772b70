// node_log's folder is set once per process: the agent tests share one temp
// folder and read their own lines by session id.
#pragma once

#include <filesystem>

#include "src/node/node_log.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node::agent::testing {

inline const std::filesystem::path& log_dir() {
  static pellix::testing::TempDir* dir = [] {
    auto* d = new pellix::testing::TempDir;
    set_node_dir(d->path());
    return d;
  }();
  return dir->path();
}

}  // namespace pellix::node::agent::testing
