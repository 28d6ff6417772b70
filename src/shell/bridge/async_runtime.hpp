// The shell's asynchronous runtime for page commands. Only short bodies and
// the starts of later bodies run on it (long bodies answer from threads of
// their own, see answer_from_own_thread), so one worker per short async
// command means a short command never waits behind a long one.
//
// Thread-safety: post() from any thread; the destructor waits for the workers.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>

namespace pellix::shell::bridge {

class AsyncRuntime {
 public:
  // browser_pip_open, browser_state, browser_viewport, browser_pip_input.
  static constexpr std::size_t kWorkers = 4;

  explicit AsyncRuntime(std::size_t workers = kWorkers) : pool_(workers) {}
  ~AsyncRuntime() { pool_.join(); }
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void post(std::function<void()> job);

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace pellix::shell::bridge
