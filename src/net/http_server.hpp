// HttpServer: HTTP/1.1 over Beast, one coroutine per connection, requests routed
// by a Router. The request head and body are read whole (within the limits and
// the read time limit) before a handler runs: a body over the limit gets 413, a
// malformed request 400, an oversized head 431, and no handler is called.
//
// Thread-safety: start() and stop() from one owning thread; handlers run on the
// io_context's threads, several at once (one strand per connection, or the
// one thread of its loop, see HttpServerOptions::connection_loops).
// Lifetime: the io_context must outlive the server; stop() (also called by the
// destructor) closes the listener and every connection and waits until their
// coroutines have ended. Never call it from a thread of that io_context.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/base/result.hpp"
#include "src/net/router.hpp"
#include "src/net/server_types.hpp"
#include "src/net/ws_connection.hpp"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace pellix::net {

// Takes over an upgraded connection; returns when it is done with it.
using WsUpgradeHandler = std::function<boost::asio::awaitable<void>(WsConnection, ServerRequest)>;

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, see HttpServer::port()
  std::size_t header_limit = 16u << 10;
  std::size_t body_limit = 2u << 20;
  std::chrono::milliseconds read_timeout{30'000};  // per request: head and body
  // Serve TLS on every connection with this context (test servers); must outlive the server.
  boost::asio::ssl::context* tls = nullptr;
  // When not empty, accepted connections are spread over these contexts in
  // turn, without a strand: each must be run by one thread (IoLoops). Else
  // they stay on the server's own context, one strand each. They must outlive
  // the server.
  std::vector<boost::asio::io_context*> connection_loops;
  // When set, WebSocket upgrade requests go here instead of the router.
  WsUpgradeHandler websocket;
  WsLimits websocket_limits;
};

class HttpServer {
 public:
  // Binds and listens at once; a port in use is an error, not a wait.
  static Result<std::unique_ptr<HttpServer>> start(boost::asio::io_context& io, HttpServerOptions options,
                                                   Router router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  void stop();

  struct State;

 private:
  explicit HttpServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace pellix::net
