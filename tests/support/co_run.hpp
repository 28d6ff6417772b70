// Runs a coroutine on an io_context from a test thread and waits, bounded, for its result.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace pellix::testing {

namespace detail {
// use_future needs a default-constructible result; Result<T> is not.
template <class T>
boost::asio::awaitable<std::optional<T>> wrap_optional(boost::asio::awaitable<T> work) {
  co_return std::optional<T>(co_await std::move(work));
}
}  // namespace detail

template <class T, class Executor>
T run_co(const Executor& ex, boost::asio::awaitable<T> work,
         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto fut = boost::asio::co_spawn(ex, detail::wrap_optional(std::move(work)), boost::asio::use_future);
  if (fut.wait_for(limit) != std::future_status::ready) throw std::runtime_error("coroutine did not finish in time");
  return std::move(*fut.get());
}

template <class T>
T run_co(boost::asio::io_context& io, boost::asio::awaitable<T> work,
         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return run_co(io.get_executor(), std::move(work), limit);
}

}  // namespace pellix::testing
