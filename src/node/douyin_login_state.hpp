// The browser automation's Douyin login state, kept beside the profile slot so
// that the browser work writes it and the login reset clears it without
// either including the other.
//
// Thread-safety: any thread. The record takes its one lock only inside its
// calls; the failure count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pellix::node {

// What the node knows of the current login: when it last succeeded and which
// login cookies it saw, by name only (a cookie value never lands here).
struct DouyinLogin {
  std::int64_t last_ok_ms = 0;    // Unix milliseconds of the last success; 0 when none
  std::vector<std::string> keys;  // names of the login cookies of that success
  bool empty() const { return last_ok_ms == 0 && keys.empty(); }
};

class DouyinLoginRecord {
 public:
  DouyinLogin get() const;
  // After a successful QR login or cookie refresh.
  void set(DouyinLogin login);
  void clear();

 private:
  mutable std::mutex mu_;
  DouyinLogin login_;
};

// Consecutive failed login checks: raised by each failed QR login or cookie
// refresh, set to 0 by a success and by the login reset.
class DouyinCheckFailures {
 public:
  std::uint32_t count() const { return n_.load(std::memory_order_acquire); }
  // The count after this failure.
  std::uint32_t raise() { return n_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  void clear() { n_.store(0, std::memory_order_release); }

 private:
  std::atomic<std::uint32_t> n_{0};
};

// The process-wide instances.
DouyinLoginRecord& douyin_login_record();
DouyinCheckFailures& douyin_check_failures();

}  // namespace pellix::node
