// A time limit over work on the calling thread: when it passes, the token
// given to the work is stopped (requests end at once) and the work's result
// is dropped. Work that is about to do something that must not happen late
// (log its outcome, start an installer) first claims the finish; once claimed,
// the limit can no longer pass.
//
// Thread-safety: any thread. Lifetime: the destructor ends the watch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pellix::shell::updater {

class TimeLimit {
 public:
  explicit TimeLimit(std::chrono::milliseconds limit);
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  std::stop_token token() const { return stop_.get_token(); }
  // True: the work finishes in time; false: the limit has passed.
  bool claim_finish();
  bool expired() const;

 private:
  enum class State { Running, Finished, Expired };

  mutable std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Running;
  bool closing_ = false;
  std::stop_source stop_;
  std::thread watch_;
};

}  // namespace pellix::shell::updater
