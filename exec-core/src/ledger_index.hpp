// Where the newest model turn, the tool results and the pinned entries sit in
// the ledger, so that pinning and `recall` cost the same on a ledger of ten
// thousand entries as on one of ten.
//
// The index follows the ledger as it grows. It relies on how the engine
// treats its ledger: entries are appended; an existing entry changes only its
// level (compaction) and its pin (pin_latest_assistant, which keeps the index
// in step). Code that removes an entry resets the index; a ledger found
// shorter than the index is indexed afresh.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::exec {

struct LedgerIndex {
  std::size_t indexed = 0;  // entries [0, indexed) are in the index
  std::optional<std::size_t> newest_assistant;
  std::vector<std::size_t> tool_results;                                // oldest first
  std::map<std::string, std::vector<std::size_t>, std::less<>> pins;  // per label, oldest first
};

// Adds the entries appended since the last call.
void catch_up(LedgerIndex& index, const std::vector<Json>& ledger);

}  // namespace pellix::exec
