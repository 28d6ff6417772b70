// Blocking network work on a thread of its own, awaited without holding a
// thread of the caller's runtime or of the blocking pool (a fetch may take
// its whole time limit; many may wait at once).
//
// Lifetime: when the awaiting coroutine goes away first, the stop token is
// requested and the value is dropped; the thread ends on its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pellix::tools {

// None only when the wait was cancelled.
template <class T>
boost::asio::awaitable<std::optional<T>> run_on_own_thread(std::function<T(std::stop_token)> work) {
  namespace asio = boost::asio;
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  auto ch = std::make_shared<Channel>(ex, 1);
  std::stop_source stop;
  std::thread([ch, work = std::move(work), token = stop.get_token()] {
    std::optional<T> value(work(token));
    ch->try_send(boost::system::error_code{}, std::move(value));
  }).detach();
  struct StopOnExit {
    std::stop_source& s;
    ~StopOnExit() { s.request_stop(); }
  } on_exit{stop};
  // No structured binding of the co_await result: GCC 12 mishandles it.
  std::tuple<boost::system::error_code, std::optional<T>> got =
      co_await ch->async_receive(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(got)) co_return std::nullopt;
  co_return std::move(std::get<1>(got));
}

}  // namespace pellix::tools
