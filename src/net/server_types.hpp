// What a route handler sees of a request and how it answers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/http_types.hpp"

namespace pellix::net {

struct ServerRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // path and query as received
  std::string path;    // target without the query
  std::string query;   // after '?', without it
  HttpHeaders headers;
  std::string body;    // read whole, within the server's body limit
  std::string rest;    // what a "{*rest}" route matched, else empty
  bool keep_alive = true;
};

// One reply per request: either send() once, or start(), write()..., finish().
// A streamed reply uses chunked encoding unless the head names a Content-Length,
// in which case the chunks are the raw body. Replies to HEAD carry no body.
// Errors mean the connection is gone; the handler should then return.
// Not thread-safe: use it from the handler's coroutine only.
class HttpResponder {
 public:
  virtual ~HttpResponder() = default;
  virtual boost::asio::awaitable<Status> send(int status, HttpHeaders headers, std::string body) = 0;
  virtual boost::asio::awaitable<Status> start(int status, HttpHeaders headers) = 0;
  virtual boost::asio::awaitable<Status> write(std::string_view chunk) = 0;
  virtual boost::asio::awaitable<Status> finish() = 0;
  // Ends a started reply as cut short: the connection closes without the body's
  // end, so the client sees a broken reply instead of a complete one.
  virtual void abort() = 0;
  virtual bool started() const = 0;
};

using RouteHandler = std::function<boost::asio::awaitable<void>(const ServerRequest&, HttpResponder&)>;

}  // namespace pellix::net
