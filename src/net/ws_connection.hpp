// WsConnection: one open WebSocket (client or server side, plain or TLS).
//
// From the first read() on, a reader runs inside the connection, so read() is a
// plain channel receive: it may be raced against timers or other channels
// (awaitable operators) and cancelled without losing or corrupting anything
// (an event that arrives as the race is lost is kept for the next read()).
// That guarantee needs the racing coroutine on a strand (or a one-thread
// io_context), so that both branches cannot complete at the same instant.
// Beware: a bare channel async_receive raced with `||` can lose its message
// that way; receive from one channel only, or keep what a loser got.
// Protocol Pings and Pongs are delivered as events in the order they arrived;
// Pings are answered automatically while the reader runs (never before the
// first read(): a peer that never reads stays silent, Pongs included).
//
// Thread-safety: read() may run concurrently with one write; send_text(), ping()
// and close() are serialised internally, so they may be called from several
// coroutines. Lifetime: dropping the object drops the TCP connection.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "src/base/result.hpp"

namespace pellix::net {

enum class WsEventKind {
  Text,
  Binary,
  Ping,
  Pong,
  Close,  // the peer's Close frame; close_code is empty when it carried none
  Ended,  // the connection ended without a Close frame (or after the final event)
  Error,  // read error; `data` holds its text
  Cancelled,  // this read() was cancelled; nothing was consumed, the connection is unaffected
};

struct WsEvent {
  WsEventKind kind = WsEventKind::Ended;
  std::string data;  // message, ping/pong payload or error text
  std::optional<int> close_code;
};

struct WsLimits {
  std::size_t max_message_bytes = 16u << 20;
  std::size_t queued_events = 64;  // inbound events buffered before the reader waits
};

class WsConnection {
 public:
  struct Impl;
  explicit WsConnection(std::shared_ptr<Impl> impl);
  WsConnection(WsConnection&&) noexcept;
  WsConnection& operator=(WsConnection&&) noexcept;
  ~WsConnection();

  // Next inbound event. After Close, Ended or Error every further read gives Ended.
  boost::asio::awaitable<WsEvent> read();

  boost::asio::awaitable<Status> send_text(std::string text);
  boost::asio::awaitable<Status> ping(std::string payload = {});
  // Sends a Close frame and waits (bounded by the handshake time limit) for the peer's.
  boost::asio::awaitable<Status> close(int code = 1000);
  // Drops the TCP connection at once, without a Close frame. Callable from any thread.
  void abort();

  boost::asio::any_io_executor executor() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pellix::net
