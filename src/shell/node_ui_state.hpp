// NodeUiState, the one application-managed state of the page commands, and
// the process-wide cells that set-up fills: the application handle and the
// state itself.
//
// Thread-safety: the cells are set once (the first set wins) and then read
// from any thread; NodeUiState never changes after set-up, its store has its
// own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "src/base/set_once.hpp"
#include "src/node/config.hpp"

namespace pellix::shell {

struct NodeUiState {
  std::shared_ptr<node::ConfigStore> store;  // the commands' own store of home-node.toml
  std::filesystem::path node_dir;            // folder of that file, "." when it has none
  std::filesystem::path local_data_dir;
  std::string moxdal_url;
};

// The desktop shell's application, opaque to code that only passes it on.
struct AppHandle {
  void* app = nullptr;
};

// Senders of page events read this; while it is empty their events are dropped.
SetOnce<AppHandle>& app_handle_slot();
SetOnce<std::shared_ptr<const NodeUiState>>& node_ui_state_slot();

}  // namespace pellix::shell
