/*
 * A watch thread sleeps until the deadline, a claim or the destructor; the mutex lets only one of
 * Finished and Expired ever replace Running.
 */
#include "src/shell/updater/time_limit.hpp"

namespace pellix::shell::updater {

TimeLimit::TimeLimit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  watch_ = std::thread([this, deadline] {
    std::unique_lock lk(mu_);
    if (cv_.wait_until(lk, deadline, [this] { return closing_ || state_ != State::Running; })) return;
    state_ = State::Expired;
    // Released first, since request_stop runs stop callbacks on this thread, and one that asked
    // expired() would wait on the mutex for ever.
    lk.unlock();
    stop_.request_stop();
  });
}

TimeLimit::~TimeLimit() {
  {
    std::lock_guard lk(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  watch_.join();
}

bool TimeLimit::claim_finish() {
  std::lock_guard lk(mu_);
  if (state_ == State::Running) state_ = State::Finished;
  const bool in_time = state_ == State::Finished;
  if (in_time) cv_.notify_all();
  return in_time;
}

bool TimeLimit::expired() const {
  std::lock_guard lk(mu_);
  return state_ == State::Expired;
}

}  // namespace pellix::shell::updater
