#include "src/shell/node_ui_state.hpp"

namespace pellix::shell {

SetOnce<AppHandle>& app_handle_slot() {
  static SetOnce<AppHandle> slot;
  return slot;
}

SetOnce<std::shared_ptr<const NodeUiState>>& node_ui_state_slot() {
  static SetOnce<std::shared_ptr<const NodeUiState>> slot;
  return slot;
}

}  // namespace pellix::shell
