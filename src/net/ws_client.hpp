// ws_connect: opens a WebSocket to a ws:// or wss:// URL, straight to its host
// and port (no proxy). TLS always verifies the peer against the system CAs
// (plus `ca_file` when set), sends SNI and checks the host name or IP address.
// Every step has its own time limit; a failure is one error text.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "src/base/result.hpp"
#include "src/net/http_types.hpp"
#include "src/net/url.hpp"
#include "src/net/ws_connection.hpp"

namespace pellix::net {

struct WsConnectTimings {
  std::chrono::milliseconds resolve_connect{15'000};  // name resolution and TCP connect
  std::chrono::milliseconds tls_handshake{15'000};
  std::chrono::milliseconds upgrade{15'000};  // the HTTP upgrade; also bounds close()
};

struct WsConnectOptions {
  WsConnectTimings timings;
  std::string ca_file;  // extra PEM CAs to trust (tests)
  HttpHeaders headers;  // added to the upgrade request
  WsLimits limits;
};

using WsUrl = UrlParts;  // never with user info

Result<WsUrl> parse_ws_url(std::string_view url);

// The connection lives on a strand of `executor`.
boost::asio::awaitable<Result<WsConnection>> ws_connect(boost::asio::any_io_executor executor, std::string url,
                                                        WsConnectOptions options = {});

}  // namespace pellix::net
