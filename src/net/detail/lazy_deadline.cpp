#include "src/net/detail/lazy_deadline.hpp"

namespace pellix::net::detail {

using Clock = std::chrono::steady_clock;

struct LazyDeadline::State {
  explicit State(const boost::asio::any_io_executor& ex) : timer(ex) {}
  boost::asio::steady_timer timer;
  Clock::time_point at = Clock::time_point::max();
  bool armed = false;
  std::function<void()> on_expiry;  // empty once the owner has gone

  static void arm(const std::shared_ptr<State>& st) {
    st->armed = true;
    st->timer.expires_at(st->at);
    st->timer.async_wait([st](const boost::system::error_code& ec) {
      if (ec) return;  // cancelled, or moved by a later arm() that owns `armed` now
      st->armed = false;
      if (!st->on_expiry || st->at == Clock::time_point::max()) return;
      if (Clock::now() < st->at) {
        arm(st);  // the limit moved on meanwhile
        return;
      }
      st->at = Clock::time_point::max();
      st->on_expiry();
    });
  }
};

LazyDeadline::LazyDeadline(const boost::asio::any_io_executor& ex, std::function<void()> on_expiry)
    : st_(std::make_shared<State>(ex)) {
  st_->on_expiry = std::move(on_expiry);
}

LazyDeadline::~LazyDeadline() {
  st_->on_expiry = nullptr;
  st_->timer.cancel();
}

void LazyDeadline::expire_after(Clock::duration limit) {
  const Clock::time_point at = Clock::now() + limit;
  // A limit earlier than the armed wake needs the timer moved forward.
  const bool sooner = st_->armed && at < st_->timer.expiry();
  st_->at = at;
  if (!st_->armed || sooner) State::arm(st_);
}

void LazyDeadline::clear() { st_->at = Clock::time_point::max(); }

}  // namespace pellix::net::detail
