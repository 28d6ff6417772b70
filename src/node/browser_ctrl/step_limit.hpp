// A time limit around one step: past it the caller gets "浏览器这一步超时（>{}s）没回"
// at once, so a hung page never holds it. The step itself runs on as a task of
// its own until its own DevTools limits end it (it is not cancelled from
// outside: a cancelled step would go on issuing commands into freed state).
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/base/text_template.hpp"
#include "src/node/browser_ctrl/texts.hpp"

namespace pellix::node::browser_ctrl {

inline std::string step_timeout_text(std::chrono::milliseconds limit) {
  return pellix::fill(texts::kStepTimeout, (limit.count() + 999) / 1000);
}

namespace detail {

struct StepOutcome {
  explicit StepOutcome(const boost::asio::any_io_executor& ex) : ready(ex, 1) {}
  std::mutex mu;
  std::optional<Result<Json>> out;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ready;
  void set(Result<Json> r) {
    {
      std::lock_guard lk(mu);
      if (!out) out.emplace(std::move(r));
    }
    ready.try_send(boost::system::error_code{});
  }
};

inline boost::asio::awaitable<void> run_step(std::shared_ptr<StepOutcome> state,
                                             boost::asio::awaitable<Result<Json>> step) {
  state->set(co_await std::move(step));
}

}  // namespace detail

inline boost::asio::awaitable<Result<Json>> within(boost::asio::awaitable<Result<Json>> step,
                                                   std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto ex = co_await boost::asio::this_coro::executor;
  auto state = std::make_shared<detail::StepOutcome>(ex);
  boost::asio::co_spawn(ex, detail::run_step(state, std::move(step)), [state](std::exception_ptr ep) {
    if (!ep) return;
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      state->set(fail(pellix::fill(texts::kStepCrashed, e.what())));
    } catch (...) {
      state->set(fail(pellix::fill(texts::kStepCrashed, "unknown exception")));
    }
  });
  boost::asio::steady_timer timer(ex, limit);
  (void)co_await (state->ready.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable)) ||
                  timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  std::lock_guard lk(state->mu);
  if (!state->out) co_return fail(step_timeout_text(limit));
  co_return std::move(*state->out);
}

}  // namespace pellix::node::browser_ctrl
