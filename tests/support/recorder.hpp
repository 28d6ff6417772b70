// Recorder<T>: a thread-safe, append-only log of what a fake saw, with bounded waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace pellix::testing {

using SteadyTime = std::chrono::steady_clock::time_point;

template <class T>
class Recorder {
 public:
  void add(T item) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(item));
    }
    cv_.notify_all();
  }

  std::vector<T> all() const {
    std::lock_guard lock(mu_);
    return items_;
  }

  // The records from index `from` on.
  std::vector<T> since(std::size_t from) const {
    std::lock_guard lock(mu_);
    if (from >= items_.size()) return {};
    return std::vector<T>(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end());
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  // True once at least n records exist; false when `limit` passed first.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return items_.size() >= n; });
  }

  // True once some record satisfies `pred`.
  bool wait_until(const std::function<bool(const T&)>& pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& item : items_) {
        if (pred(item)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<T> items_;
};

}  // namespace pellix::testing
