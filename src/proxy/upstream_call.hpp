// One outgoing request of the forwarders, made with the blocking HttpClient on
// a thread of its own and handed to the request's coroutine piece by piece, so
// the reply head and body reach the page as the origin sends them.
//
// Back-pressure: the request thread waits while a few pieces are queued, so a
// slow page slows the origin instead of filling memory.
// Lifetime: call_upstream returns only after its thread has ended; when the
// sink stops, or the coroutine is cancelled (server stop), the request is
// cancelled at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "src/base/result.hpp"
#include "src/net/http_client.hpp"

namespace pellix::proxy {

struct UpstreamSink {
  // The final reply head; false stops the request.
  std::function<boost::asio::awaitable<bool>(net::HttpHead)> on_head;
  // One piece of the body; false stops the request.
  std::function<boost::asio::awaitable<bool>(std::string)> on_chunk;
};

// The client's error text when the request failed (before or after the head);
// success when the body ended or the sink stopped it.
boost::asio::awaitable<Status> call_upstream(const net::HttpClient& client, net::HttpClientRequest req,
                                             UpstreamSink sink);

}  // namespace pellix::proxy
