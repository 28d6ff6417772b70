// A process-wide function slot that another subsystem fills at set-up (or a
// test replaces): callers take a snapshot and run it without holding the lock.
//
// Thread-safety: set() and get() from any thread; a snapshot stays valid after
// a later set().
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

template <class Signature>
class SettableHook {
 public:
  using Fn = std::function<Signature>;

  // An empty function clears the slot.
  void set(Fn fn) {
    auto next = fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
    std::lock_guard<std::mutex> guard(mu_);
    fn_ = std::move(next);
  }

  // Null while the slot is empty.
  std::shared_ptr<const Fn> get() const {
    std::lock_guard<std::mutex> guard(mu_);
    return fn_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Fn> fn_;
};

}  // namespace pellix
