// The pending version of the update check: one process-wide optional text
// behind one lock, empty at start and held in memory only. The check sets and
// clears it; `update_state` reads it.
//
// Thread-safety: any thread; the lock is held only to copy or replace the value.
#pragma once

#include <optional>
#include <string>

namespace pellix::shell {

std::optional<std::string> pending_update_get();
void pending_update_set(std::optional<std::string> version);

}  // namespace pellix::shell
