// node_log, the one logging function of the node, and the set-once node folder.
//
// Thread-safety: any thread. Each call opens node.log for appending, writes one
// line and closes it; lines of concurrent calls are written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pellix::node {

// Prints "[node] {message}" to standard error and, once the node folder is
// set, appends "[{unix seconds}] {message}" to node.log there. Never fails.
void node_log(std::string_view message);

// The node folder: set once, never changed afterwards. Returns false (and
// changes nothing) when it was already set.
bool set_node_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> node_dir();

// The folder that holds the configuration file, or "." when the path has none.
std::filesystem::path node_folder_of(const std::filesystem::path& config_path);

// The file half of node_log: appends the line to dir/node.log (the folder is
// not created); failures are silent.
void append_node_log_line(const std::filesystem::path& dir, std::string_view message, std::int64_t unix_secs);

}  // namespace pellix::node
