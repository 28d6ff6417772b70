// AsyncHttpClient: HTTP/1.1 requests as coroutines on the caller's own
// executor, over keep-alive connections pooled per io_context (one pool per
// scheme, host, port and proxy). No thread per request, and a connection is
// only ever used by one request at a time.
//
// TLS peers are always verified (system CA store, or only `ca_file` when set),
// with SNI and the host-name check. Proxies come from http_proxy /
// https_proxy / no_proxy (platform::system_proxy), https through a CONNECT
// tunnel. Bodies are passed on as received: no decompression.
//
// Thread-safety: the client is immutable and may be shared by any number of
// coroutines. A coroutine that uses it must run on a strand (or a one-thread
// context): a request's own timer runs on the same executor.
// Lifetime: idle connections live in a service of the io_context and go with it;
// a reply may outlive the client.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/http_client.hpp"
#include "src/net/http_types.hpp"

namespace pellix::net {

struct AsyncHttpOptions {
  std::string ca_file;  // PEM file of the CAs to trust instead of the system store (tests)
  std::chrono::seconds idle_limit{90};  // pooled connections unused longer are dropped
};

struct AsyncHttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;    // sent in order; Host and Content-Length come from url and body
  std::string_view body;  // must stay valid until send() has returned
  std::chrono::milliseconds connect_timeout{0};  // name, TCP, tunnel and TLS together; 0 = none
  // At most 10 hops, http(s) only; 301/302 of a POST and 303 become GET; a hop
  // to another origin drops authorization, cookie and proxy-authorization.
  bool follow_redirects = false;
};

class AsyncHttpReply {
 public:
  AsyncHttpReply(AsyncHttpReply&&) noexcept;
  AsyncHttpReply& operator=(AsyncHttpReply&&) noexcept;
  ~AsyncHttpReply();

  const HttpHead& head() const;
  // The whole body has been read (or there was none).
  bool complete() const;
  // The next piece of the body, read into `buffer` as soon as any bytes came:
  // their count, 0 once the body has ended, or the error text. At the end the
  // connection goes back to the pool when it may be reused.
  boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer);
  // The whole rest of the body; an error when it is longer than `limit`.
  boost::asio::awaitable<Result<std::string>> read_all(std::size_t limit);

  struct Impl;
  explicit AsyncHttpReply(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class AsyncHttpClient {
 public:
  explicit AsyncHttpClient(AsyncHttpOptions options = {});

  // Sends the request and reads the final reply head (1xx skipped, redirects
  // followed when asked): the open reply, or the transport error text.
  boost::asio::awaitable<Result<AsyncHttpReply>> send(AsyncHttpRequest req) const;

  struct Shared;

 private:
  std::shared_ptr<const Shared> shared_;
};

}  // namespace pellix::net
