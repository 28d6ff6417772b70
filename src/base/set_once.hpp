// A process-wide value that is set once and then read without a lock.
//
// Thread-safety: set() and get() from any thread; the first set() wins.
// Lifetime: the value lives until the process ends (it is never freed, so a
// reader's copy source never goes away).
#pragma once

#include <atomic>
#include <optional>

namespace pellix {

template <class T>
class SetOnce {
 public:
  // False (and nothing changes) when a value was set already.
  bool set(const T& value) {
    if (ptr_.load(std::memory_order_acquire)) return false;
    auto* fresh = new T(value);
    const T* expected = nullptr;
    if (!ptr_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      delete fresh;
      return false;
    }
    return true;
  }

  std::optional<T> get() const {
    const T* v = ptr_.load(std::memory_order_acquire);
    if (!v) return std::nullopt;
    return *v;
  }

  // The value in place, or null; valid for the rest of the process.
  const T* peek() const { return ptr_.load(std::memory_order_acquire); }

 private:
  std::atomic<const T*> ptr_{nullptr};
};

}  // namespace pellix
