// What the two kinds of model round share: their timings, their inputs, the
// coalescing of streamed answer text into task_delta events, and the blocking
// HTTP calls made off the runtime's threads.
//
// Thread-safety: a DeltaForwarder belongs to one round. run_off_thread may be
// awaited from any coroutine.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "src/base/json.hpp"
#include "src/node/cloud/frame_queue.hpp"

namespace pellix::node::agent {

struct LlmTimings {
  // Cloud relay round.
  std::chrono::milliseconds bypass_timeout{15000};
  std::chrono::milliseconds link_wait{120000};
  std::chrono::milliseconds relay_first_frame{300000};
  std::chrono::milliseconds relay_next_frame{120000};
  // Local model service round.
  std::chrono::milliseconds local_first_piece{300000};
  std::chrono::milliseconds local_next_piece{120000};
  // Both: a task_delta goes out after more than this since the last one.
  std::chrono::milliseconds forward_gap{150};
  // Model turn: the pause before attempt n is (n - 1) units.
  std::chrono::milliseconds retry_pause_unit{2000};
  // Web search.
  std::chrono::milliseconds search_wait{20000};
};

// A task_delta goes out when more than this many characters are pending.
inline constexpr std::size_t kForwardChars = 15;

// What a round reports besides its result.
struct RoundNotes {
  bool forwarded = false;  // at least one task_delta went to the cloud
};

struct RoundArgs {
  std::string session_id;
  std::string system_prompt;
  std::vector<Json> messages;
  FrameSender sink;
  LlmTimings timings;
  RoundNotes* notes = nullptr;  // may be null
};

// Coalesces streamed answer text: forwards when more than 15 characters are
// pending or more than `gap` has passed since the last forward, looked at only
// when text arrives.
class DeltaForwarder {
 public:
  using Clock = std::chrono::steady_clock;
  DeltaForwarder(FrameSender sink, std::string session_id, std::chrono::milliseconds gap, RoundNotes* notes)
      : sink_(std::move(sink)), session_id_(std::move(session_id)), gap_(gap), notes_(notes) {}

  // The clock of the gap starts (again) here.
  void restart(Clock::time_point now) { last_ = now; }
  void add(std::string_view text, Clock::time_point now);
  // Sends what is pending, if anything.
  void flush(Clock::time_point now);
  void drop() { pending_.clear(); pending_chars_ = 0; }

 private:
  FrameSender sink_;
  std::string session_id_;
  std::chrono::milliseconds gap_;
  RoundNotes* notes_;
  std::string pending_;
  std::size_t pending_chars_ = 0;
  Clock::time_point last_{};
};

// {"turn":"answer"} task_delta with `text`; the reset form has an empty text.
void send_answer_delta(const FrameSender& sink, std::string_view session_id, std::string_view text);
void send_answer_reset(const FrameSender& sink, std::string_view session_id);

// Seconds with one decimal, as the round logs write them.
std::string one_decimal_secs(std::chrono::steady_clock::duration d);


// Runs `fn` on a thread of its own and waits for its value. When the awaiting
// coroutine leaves early (cancelled), the stop token is requested and the
// value is dropped; the thread then never touches the caller's executor.
struct OffThreadState;
std::shared_ptr<OffThreadState> start_off_thread(boost::asio::any_io_executor ex,
                                                 std::function<void(std::stop_token, OffThreadState&)> fn);

struct OffThreadState {
  std::mutex mu;
  std::shared_ptr<Doorbell> bell;  // null once the waiter has gone
  std::stop_source stop;
  bool done = false;
  // Wakes the waiter, if it is still there; call with mu held.
  void ring_locked();
};

// Requests stop and drops the bell when the waiter leaves.
struct OffThreadGuard {
  std::shared_ptr<OffThreadState> st;
  ~OffThreadGuard();
};

// Waits for the next ring of the off-thread work; false when cancelled.
boost::asio::awaitable<bool> wait_off_thread(const std::shared_ptr<OffThreadState>& st);

template <class T>
boost::asio::awaitable<std::optional<T>> run_off_thread(std::function<T(std::stop_token)> fn) {
  auto out = std::make_shared<std::optional<T>>();
  auto ex = co_await boost::asio::this_coro::executor;
  auto st = start_off_thread(ex,
                             [fn = std::move(fn), out](std::stop_token tok, OffThreadState& s) {
                               T v = fn(tok);
                               std::lock_guard lk(s.mu);
                               *out = std::move(v);
                               s.done = true;
                               s.ring_locked();
                             });
  OffThreadGuard guard{st};
  for (;;) {
    {
      std::lock_guard lk(st->mu);
      if (st->done) co_return std::move(*out);
    }
    if (!co_await wait_off_thread(st)) co_return std::nullopt;
  }
}

}  // namespace pellix::node::agent
