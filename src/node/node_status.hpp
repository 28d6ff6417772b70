// The heartbeat body (NodeStatus) and the node-state file node-state.json.
//
// Thread-safety: any thread; the functions hold no lock of their own (the
// configuration store and the account view take theirs).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/base/json.hpp"
#include "src/node/config.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

// {fs_shares, control, ulvedi, accounts}; never fails.
Json build_node_status(const NodeCtx& ctx);

// [{name, mode}] of the given shares; paths are not sent.
Json share_inventory_json(const std::vector<FsShare>& shares);

// {present, *_age_sec, collector_last_line} of the collector folder; never fails.
Json collector_status(const std::string& dir);

// Rewrites node-state.json in the node folder; failures are ignored.
void write_node_state(const NodeCtx& ctx);

struct NodeStateRead {
  bool online = false;
  std::string name;
};

// Reads node-state.json in `dir`; every failure reads as offline, no name.
NodeStateRead read_node_state(const std::filesystem::path& dir);

}  // namespace pellix::node
