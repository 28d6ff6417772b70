/*
 * Batches streamed answer text into task_delta events and lets a coroutine wait for blocking work
 * done on a detached thread. DeltaForwarder sends its batches through send_answer_delta. The
 * thread and its waiter share one OffThreadState, whose mutex guards the bell: the thread rings it
 * under the lock, and OffThreadGuard removes it when the waiter leaves.
 */
#include "src/node/agent/llm_round.hpp"

#include <cstdio>

#include "src/base/utf8.hpp"
#include "src/node/agent/llm_texts.hpp"
#include "src/node/agent/session_events.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

void send_answer_delta(const FrameSender& sink, std::string_view session_id, std::string_view text) {
  send_session_event(sink, session_id, texts::kTaskDelta, text, Json{{"turn", "answer"}});
}

void send_answer_reset(const FrameSender& sink, std::string_view session_id) {
  send_session_event(sink, session_id, texts::kTaskDelta, "", Json{{"reset", true}, {"turn", "answer"}});
}

void DeltaForwarder::add(std::string_view text, Clock::time_point now) {
  pending_ += text;
  pending_chars_ += utf8::count_chars(text);
  // Both limits are strict: 15 pending characters stay and a 16th sends them, so the end of a
  // stream needs its own flush.
  if (pending_chars_ > kForwardChars || now - last_ > gap_) flush(now);
}

void DeltaForwarder::flush(Clock::time_point now) {
  if (pending_.empty()) return;
  last_ = now;
  send_answer_delta(sink_, session_id_, pending_);
  if (notes_) notes_->forwarded = true;
  drop();
}

std::string one_decimal_secs(std::chrono::steady_clock::duration d) {
  const double secs = std::chrono::duration<double>(d).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", secs < 0 ? 0.0 : secs);
  return buf;
}

void OffThreadState::ring_locked() {
  if (bell) bell->ring();
}

OffThreadGuard::~OffThreadGuard() {
  st->stop.request_stop();
  // Under the lock, a ring in progress finishes before the bell goes.
  std::lock_guard lk(st->mu);
  st->bell.reset();
}

std::shared_ptr<OffThreadState> start_off_thread(asio::any_io_executor ex,
                                                 std::function<void(std::stop_token, OffThreadState&)> fn) {
  auto st = std::make_shared<OffThreadState>();
  st->bell = std::make_shared<Doorbell>(std::move(ex));
  // The thread holds its own reference to the state, which therefore outlives a waiter that has
  // gone.
  std::thread([st, fn = std::move(fn)] { fn(st->stop.get_token(), *st); }).detach();
  return st;
}

asio::awaitable<bool> wait_off_thread(const std::shared_ptr<OffThreadState>& st) {
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard lk(st->mu);
    bell = st->bell;
  }
  if (!bell) co_return false;
  co_return co_await bell->wait();
}

}  // namespace pellix::node::agent
