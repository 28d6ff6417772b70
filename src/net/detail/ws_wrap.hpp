// Wrapping an opened Beast websocket stream into a WsConnection (client and server use it).
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>

#include "src/net/ws_connection.hpp"

namespace pellix::net::detail {

using PlainWsStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWsStream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

struct WsWrapOptions {
  WsLimits limits;
  std::chrono::milliseconds close_timeout{5000};
  std::shared_ptr<void> keep_alive;  // e.g. the TLS context the stream refers to
};

// The stream must be open (handshake or accept done) and bound to a strand.
WsConnection wrap_ws(PlainWsStream ws, WsWrapOptions options);
WsConnection wrap_ws(TlsWsStream ws, WsWrapOptions options);

}  // namespace pellix::net::detail
