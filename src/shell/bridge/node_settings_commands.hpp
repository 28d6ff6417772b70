// The bodies of the settings commands for this computer: the two task
// switches, the control mode and the authorised folders (shares). Each
// changing body reads home-node.toml, changes the copy, stores it (the on-disk
// pairing identity stays), logs one line and answers a fresh state answer.
//
// Thread-safety: the desktop event loop's thread (add_share runs its modal
// dialog there); bodies share nothing but the file and the store's cache.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/shell/node_ui_state.hpp"

namespace pellix::shell::bridge {

// Shows the modal folder picker titled `title`; the picked path's bytes as the
// system gives them, or nullopt when it was cancelled.
using FolderPicker = std::function<std::optional<std::string>(std::string_view title)>;

Result<Json> set_node_switch(const NodeUiState& state, std::string_view kind, bool on);
Result<Json> set_node_mode(const NodeUiState& state, std::string_view mode);
Result<Json> add_share(const NodeUiState& state, const FolderPicker& pick);
Result<Json> remove_share(const NodeUiState& state, std::string_view name);
Result<Json> set_share_mode(const NodeUiState& state, std::string_view name, std::string_view mode);

// The ending of a browser session: every automation browser, on a detached
// thread of its own; returns at once.
void sweep_all_browsers_thread();

}  // namespace pellix::shell::bridge
