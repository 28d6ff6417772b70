// The search's work spread over a small pool: candidates arrive in their
// order from a producer (the tree walk, on a thread of its own), are searched
// in parallel as they arrive, and their hits are joined in candidate order, so
// the result is exactly that of one pass in order: the first `max_hits` hits,
// and `truncated` when one more exists. Work past that hit is not started and
// the producer is told to stop.
//
// Thread-safety: `search_one` runs on several threads at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pellix::tools {

struct OrderedHits {
  std::vector<std::string> hits;
  bool truncated = false;
};

// Hands each candidate to `emit` in order; stops when `emit` returns false.
using EmitFn = std::function<bool(std::filesystem::path)>;
using ProduceFn = std::function<void(const EmitFn& emit)>;
// The hits of one candidate, in their order; more than `cap` are never needed.
using SearchOneFn = std::function<std::vector<std::string>(const std::filesystem::path& file, std::size_t cap)>;

// `threads` 0: a few, by the number of processors.
OrderedHits collect_hits_in_order(const ProduceFn& produce, std::size_t max_hits, const SearchOneFn& search_one,
                                  unsigned threads = 0);

}  // namespace pellix::tools
