// A time limit around one step: past it the step is cancelled and fails with
// "浏览器这一步超时（>{}s）没回", so a hung page never holds its caller.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/base/text_template.hpp"
#include "src/node/browser_ctrl/texts.hpp"

namespace pellix::node::browser_ctrl {

inline std::string step_timeout_text(std::chrono::milliseconds limit) {
  return pellix::fill(texts::kStepTimeout, (limit.count() + 999) / 1000);
}

inline boost::asio::awaitable<Result<Json>> within(boost::asio::awaitable<Result<Json>> step,
                                                   std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto done = co_await (std::move(step) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (done.index() == 1) co_return fail(step_timeout_text(limit));
  co_return std::move(std::get<0>(done));
}

}  // namespace pellix::node::browser_ctrl
