// Context watermarks and compaction: every model turn's view goes through
// compact_context, which keeps the view under a character budget while its
// front stays byte-for-byte stable between compactions (the lock), so the
// model service's prefix cache keeps hitting.
#pragma once

#include <cstdint>
#include <vector>

#include "exec-core/src/engine.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// Excess over the target from which the hard-ceiling reminder is given, for
// every set of watermarks.
inline constexpr std::uint64_t kHardCeilingExcess = 30000;

// Characters of the view: every entry at its level.
std::uint64_t view_size(const std::vector<LedgerEntry>& ledger);
// Every entry rendered for the model, oldest first.
std::vector<Json> render_view(const std::vector<LedgerEntry>& ledger);

struct Downgrade {
  std::uint64_t steps = 0;  // level steps taken
  std::uint64_t over = 0;   // characters still above the target
};
// Raises levels (writing `lvl`) from the oldest entry on until the view is at
// or below `target`; does nothing while the view is at or below `high`.
Downgrade downgrade_levels(std::vector<LedgerEntry>& ledger, std::uint64_t high, std::uint64_t target);

// Sets `phase` and returns CallModel with the view, compacting first when the
// watermarks say so.
EngineDirective compact_context(Engine& engine, std::uint8_t phase);

}  // namespace pellix::exec
