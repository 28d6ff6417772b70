// One process-wide lock per configuration file, so that a read-modify-write of
// the file (a settings change, a pairing) never loses another writer's change.
//
// Thread-safety: any thread. The lock is recursive: fn may itself call
// store_config or save_pairing on the same file.
#pragma once

#include <filesystem>
#include <functional>

namespace pellix::node {

// Runs fn while holding the lock of the file at `path` (paths are compared
// after resolving symbolic links and "." / ".." parts).
void with_config_file_lock(const std::filesystem::path& path, const std::function<void()>& fn);

}  // namespace pellix::node
