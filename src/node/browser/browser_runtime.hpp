// browser_runtime: the process-wide asynchronous runtime of all browser work,
// one io_context on 2 threads, created on first use and kept to the end of
// the process. Plain threads hand it a coroutine and wait through a future.
//
// Thread-safety: any thread, except that run_on_browser_runtime must not be
// called from one of the runtime's own threads (it would wait on itself).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>

#include "src/base/result.hpp"

namespace pellix::node::browser {

boost::asio::any_io_executor browser_runtime();

namespace detail {
template <class T>
boost::asio::awaitable<std::optional<T>> wrap_optional(boost::asio::awaitable<T> work) {
  co_return std::optional<T>(co_await std::move(work));
}
}  // namespace detail

// Runs the coroutine on the runtime and blocks until it ends; a coroutine that
// throws gives `crashed`.
template <class T>
Result<T> run_on_browser_runtime(boost::asio::awaitable<Result<T>> work, std::string crashed) {
  auto fut = boost::asio::co_spawn(browser_runtime(), detail::wrap_optional(std::move(work)),
                                   boost::asio::use_future);
  try {
    return std::move(*fut.get());
  } catch (...) {
    return fail(std::move(crashed));
  }
}

}  // namespace pellix::node::browser
