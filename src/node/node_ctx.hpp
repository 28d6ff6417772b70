// NodeCtx, the running node's shared context, and load_node, which makes it.
//
// Thread-safety: a NodeCtx never changes after load_node made it, so any
// number of threads may read it; its store has its own lock.
// Lifetime: shared by reference counting; released with its last holder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "src/node/config.hpp"

namespace pellix::node {

struct NodeCtx {
  std::string ulvedi_dir;               // collector folder as read at load time, untrimmed
  std::string name;                     // node name
  std::filesystem::path dir;            // node folder
  std::shared_ptr<ConfigStore> store;   // made by this load, already loaded
};

using NodeCtxPtr = std::shared_ptr<const NodeCtx>;

// Reads the configuration at `config_path` and yields the context of a paired
// node; null (with a node_log line) when the file does not read or holds no
// token. Sets the node folder and the browser node folder when still unset
// and fills the Douyin profile slot once per process (also for an unpaired
// node), then prunes saved dialogues of a paired one.
NodeCtxPtr load_node(const std::filesystem::path& config_path);

// The second set-once copy of the node folder, read by the browser automation.
std::optional<std::filesystem::path> browser_node_dir();

}  // namespace pellix::node
