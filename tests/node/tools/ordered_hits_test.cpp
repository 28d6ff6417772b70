#include "src/node/tools/ordered_hits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace pellix::tools {
namespace {

// Candidate i has hits(i) hits and counts toward the budget unless skipped(i);
// a skipped one has no hits, as a file too large to read has none.
struct Case {
  const char* name;
  std::size_t candidates;
  std::size_t max_hits;
  std::uint64_t budget;
  std::size_t (*hits)(std::size_t);
  bool (*skipped)(std::size_t);
};

std::string hit_text(std::size_t file, std::size_t k) { return std::to_string(file) + ":" + std::to_string(k); }

// One pass in order: the rule the parallel join must give.
OrderedHits one_pass(const Case& c) {
  OrderedHits out;
  std::uint64_t budget = c.budget;
  for (std::size_t i = 0; i < c.candidates && budget > 0 && !out.truncated; ++i) {
    const std::size_t n = c.skipped(i) ? 0 : c.hits(i);
    for (std::size_t k = 0; k < n; ++k) {
      if (out.hits.size() == c.max_hits) {
        out.truncated = true;
        break;
      }
      out.hits.push_back(hit_text(i, k));
    }
    if (!c.skipped(i)) --budget;
  }
  return out;
}

TEST(OrderedHits, ParallelJoinGivesTheOnePassResultAndStopsTheProducer) {
  const Case cases[] = {
      {"hit limit cuts; one more hit sets truncated", 2000, 300, UINT64_MAX,
       [](std::size_t i) { return i % 5 == 0 ? std::size_t{3} : 0; }, [](std::size_t) { return false; }},
      {"budget ends first; skipped candidates use none of it", 30000, 300, 1000,
       [](std::size_t i) { return i % 40 == 0 ? std::size_t{1} : 0; }, [](std::size_t i) { return i % 3 == 1; }},
      {"budget's last candidate keeps its hits, the next one gives none", 500, 300, 100,
       [](std::size_t i) { return i == 99 || i == 100 ? std::size_t{2} : 0; }, [](std::size_t) { return false; }},
      {"exactly the limit is not truncated", 400, 300, UINT64_MAX,
       [](std::size_t i) { return i < 300 ? std::size_t{1} : 0; }, [](std::size_t) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderedHits want = one_pass(c);
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      std::atomic<std::size_t> emitted{0};
      auto produce = [&](const EmitFn& emit) {
        for (std::size_t i = 0; i < c.candidates; ++i) {
          ++emitted;
          if (!emit(std::to_string(i))) return;
        }
      };
      auto search_one = [&](const std::filesystem::path& file, std::size_t cap) {
        const std::size_t i = std::stoul(file.string());
        FileHits found;
        found.counted = !c.skipped(i);
        for (std::size_t k = 0; found.counted && k < c.hits(i) && k < cap; ++k) found.hits.push_back(hit_text(i, k));
        return found;
      };
      OrderedSearch how;
      how.max_hits = c.max_hits;
      how.budget = c.budget;
      how.threads = threads;
      const OrderedHits got = collect_hits_in_order(produce, search_one, how);
      EXPECT_EQ(got.hits, want.hits);
      EXPECT_EQ(got.truncated, want.truncated);
      // A producer far ahead of the end is held back and then stopped.
      if (c.candidates > 20000) {
        EXPECT_LT(emitted.load(), c.candidates);
      }
    }
  }
}

}  // namespace
}  // namespace pellix::tools
