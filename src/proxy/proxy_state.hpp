// The loopback server's shared state and the hooks of the forwarding routes.
// ProxyState is built once at start and never changes, so request handlers on
// any thread read it without a lock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/net/async_http_client.hpp"
#include "src/net/server_types.hpp"

namespace pellix::proxy {

// What the automatic pairing after a login needs besides the token.
struct JoinOnLogin {
  std::string moxdal_url;
  std::filesystem::path local_data_dir;
};

struct ProxyState {
  std::string kivra_url;   // cloud service, base of /api/{*rest}
  std::string moxdal_url;  // agent-session server, base of the fallback
  std::optional<JoinOnLogin> join;
  // x-pellix-client: "desktop/" and the version; built once, sent by the forwarders.
  std::string client_header_name;
  std::string client_header_value;
  // Client of the forwarding to the cloud origins (pooled connections of the
  // server's io_context). Forwarded requests use `connect_timeout` and no
  // overall or read timeout, so long streams are never cut.
  net::AsyncHttpClient http;
  std::chrono::milliseconds connect_timeout{15'000};
};

// Route bodies that live with the forwarding code.
using ProxyHandler =
    std::function<boost::asio::awaitable<void>(const ProxyState&, const net::ServerRequest&, net::HttpResponder&)>;
// Forwards the request unchanged to `base_url` and streams the reply back.
using UpstreamForwarder = std::function<boost::asio::awaitable<void>(
    const ProxyState&, std::string_view base_url, const net::ServerRequest&, net::HttpResponder&)>;

struct ProxyForwarders {
  ProxyHandler forward_api;            // /api/{*rest} to kivra_url
  ProxyHandler forward_llm;            // /llm/{*rest} to the endpoint the page names
  UpstreamForwarder forward_upstream;  // a UI miss goes to moxdal_url through this
};

}  // namespace pellix::proxy
