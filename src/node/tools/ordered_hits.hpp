// The search's work spread over a pool: candidates arrive in their order
// from a producer (the tree walk, on a thread of its own), are searched in
// parallel as they arrive, and their hits are joined in candidate order, so
// the result is exactly that of one pass in order: the first `max_hits` hits,
// and `truncated` when one more exists. A candidate budget, when given, ends
// the pass after that many candidates that count (see FileHits). Work past
// the end is not started and the producer is told to stop; a producer far
// ahead of the join waits, so memory stays bounded on a huge tree.
//
// Thread-safety: `search_one` runs on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pellix::tools {

struct OrderedHits {
  std::vector<std::string> hits;
  bool truncated = false;
};

// What one candidate gave: its hits in their order (more than the cap are
// never needed), and whether it uses up one of the candidate budget.
struct FileHits {
  std::vector<std::string> hits;
  bool counted = true;
};

// Hands each candidate to `emit` in order; stops when `emit` returns false.
using EmitFn = std::function<bool(std::filesystem::path)>;
using ProduceFn = std::function<void(const EmitFn& emit)>;
using SearchOneFn = std::function<FileHits(const std::filesystem::path& file, std::size_t cap)>;

struct OrderedSearch {
  std::size_t max_hits = 0;
  std::uint64_t budget = UINT64_MAX;  // counted candidates joined at most
  unsigned threads = 0;               // 0: by the number of processors
};

OrderedHits collect_hits_in_order(const ProduceFn& produce, const SearchOneFn& search_one, OrderedSearch how);

}  // namespace pellix::tools
