#include "src/node/tools/ordered_hits.hpp"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pellix::tools {

namespace {

// Reading and matching files gains little past this many threads.
constexpr unsigned kMaxThreads = 8;
constexpr std::size_t kBatch = 32;
// How far the producer may run ahead of the join.
constexpr std::size_t kLookahead = 4096;

struct Slot {
  explicit Slot(std::filesystem::path p) : file(std::move(p)) {}
  std::filesystem::path file;
  FileHits found;  // written by one worker before `ready`
  std::atomic<bool> ready{false};
};

// The candidates so far; a deque keeps each slot in place while it grows.
struct Board {
  std::mutex mu;
  std::condition_variable more;  // a candidate came, or the last one did
  std::condition_variable room;  // the join moved on, or the search ended
  std::deque<Slot> slots;
  std::size_t next = 0;    // first slot nobody has taken
  std::size_t joined = 0;  // slots the join is done with, published a batch at a time
  bool closed = false;
  bool stop = false;
  std::atomic<bool> stop_producing{false};
  std::atomic<std::uint64_t> events{0};  // bumped at every add and at the close: the merger waits on it

  std::vector<std::filesystem::path> pending;  // the producer's, published a batch at a time

  bool add(std::filesystem::path file) {
    if (stop_producing.load(std::memory_order_relaxed)) return false;
    pending.push_back(std::move(file));
    if (pending.size() >= kBatch) publish(false);
    return true;
  }
  void close() { publish(true); }
  // Waking a sleeping thread per file would cost more than reading the file.
  void publish(bool last) {
    {
      std::unique_lock lock(mu);
      if (!last) room.wait(lock, [&] { return slots.size() < joined + kLookahead || stop; });
      for (auto& f : pending) slots.emplace_back(std::move(f));
      closed = last;
    }
    pending.clear();
    bump();
    more.notify_all();
  }
  void bump() {
    events.fetch_add(1, std::memory_order_release);
    events.notify_one();
  }
  // The next slot to search, or nullptr when there is none and will be none.
  Slot* take() {
    std::unique_lock lock(mu);
    more.wait(lock, [&] { return next < slots.size() || closed || stop; });
    if (stop || next >= slots.size()) return nullptr;
    return &slots[next++];
  }
  // Slot `i` once it exists, or nullptr when the producer ended before it.
  Slot* wait_for_slot(std::size_t i) {
    for (;;) {
      const std::uint64_t seen = events.load(std::memory_order_acquire);
      {
        std::lock_guard lock(mu);
        if (i < slots.size()) return &slots[i];
        if (closed) return nullptr;
      }
      events.wait(seen, std::memory_order_acquire);
    }
  }
  void joined_up_to(std::size_t n) {
    {
      std::lock_guard lock(mu);
      joined = n;
    }
    room.notify_one();
  }
  void finish() {
    stop_producing.store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    more.notify_all();
    room.notify_all();
  }
};

}  // namespace

OrderedHits collect_hits_in_order(const ProduceFn& produce, const SearchOneFn& search_one, OrderedSearch how) {
  OrderedHits out;
  const std::size_t max_hits = how.max_hits;
  const unsigned threads = how.threads ? how.threads : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  const std::size_t cap = max_hits + 1;  // one more tells whether the result is cut
  std::uint64_t budget = how.budget;
  Board board;

  std::vector<std::jthread> pool;
  pool.reserve(threads + 1);
  pool.emplace_back([&] {
    produce([&](std::filesystem::path file) { return board.add(std::move(file)); });
    board.close();
  });
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      while (Slot* s = board.take()) {
        s->found = search_one(s->file, cap);
        s->ready.store(true, std::memory_order_release);
        s->ready.notify_one();
      }
    });
  }

  for (std::size_t i = 0; !out.truncated && budget > 0; ++i) {
    if (i % kBatch == 0) board.joined_up_to(i);
    Slot* s = board.wait_for_slot(i);
    if (s == nullptr) break;
    s->ready.wait(false, std::memory_order_acquire);
    auto& hits = s->found.hits;
    for (std::size_t k = 0; k < hits.size() && k < cap; ++k) {
      if (out.hits.size() >= max_hits) {
        out.truncated = true;
        break;
      }
      out.hits.push_back(std::move(hits[k]));
    }
    if (s->found.counted) --budget;
  }
  board.finish();
  return out;  // the pool joins here, after its current files
}

}  // namespace pellix::tools
