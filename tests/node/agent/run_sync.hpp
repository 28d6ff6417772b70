// Runs one coroutine to its end on a fresh io_context on the test's thread.
#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>

#include "tests/support/co_run.hpp"

namespace pellix::testing {

template <class T>
T run_sync(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto fut = boost::asio::co_spawn(io, detail::wrap_optional(std::move(work)), boost::asio::use_future);
  io.run();
  return std::move(*fut.get());
}

}  // namespace pellix::testing
