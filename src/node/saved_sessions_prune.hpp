// Pruning of the saved dialogues folder (agent-sessions in the node folder).
//
// Thread-safety: any thread; blocking, short.
#pragma once

#include <chrono>
#include <filesystem>

namespace pellix::node {

// Saved dialogues, temp files and audit logs are kept this long after their last write.
inline constexpr std::chrono::seconds kSavedSessionMaxAge{172800};

// Deletes every entry of node_dir/agent-sessions last written more than 48
// hours ago; sub-folders are not descended into nor removed. Every failure
// (no folder, an entry that cannot be deleted) is passed over silently.
void prune_saved_sessions(const std::filesystem::path& node_dir);

}  // namespace pellix::node
