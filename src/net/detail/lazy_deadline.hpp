// A time limit that moves often and rarely runs out (a connection's read
// limit, set anew for every request), kept by one timer that is seldom armed:
// moving the limit only writes a time point, and a timer waking before the
// current limit sleeps again until it. Arming and cancelling a timer per
// request costs a timerfd call each time.
//
// Thread-safety: use from the one executor (strand or one-thread loop) that
// the timer runs on. The action never runs after the destructor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace pellix::net::detail {

class LazyDeadline {
 public:
  LazyDeadline(const boost::asio::any_io_executor& ex, std::function<void()> on_expiry);
  ~LazyDeadline();
  LazyDeadline(const LazyDeadline&) = delete;
  LazyDeadline& operator=(const LazyDeadline&) = delete;

  // Runs the action once `limit` from now has passed, unless moved or cleared before.
  void expire_after(std::chrono::steady_clock::duration limit);
  void clear();

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace pellix::net::detail
