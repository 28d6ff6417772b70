// The embedded web UI as the loopback server serves it, and the fallback route:
// an embedded file when the path names one, else the agent-session server.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "src/app/embedded_ui.hpp"
#include "src/net/server_types.hpp"
#include "src/proxy/proxy_state.hpp"

namespace pellix::proxy {

// "\" counts as "/"; otherwise an exact, case-sensitive match. Any thread.
const app::EmbeddedUiFile* lookup_ui_asset(std::string_view relative_path);

// The table key of a request path (still percent-encoded, no query): leading
// "/" removed, and the root "/" (or an empty path) is "index.html".
std::string ui_lookup_key(std::string_view path);

// Content type from the extension of the last segment (case-insensitive);
// application/octet-stream when there is none or it is unknown.
std::string_view ui_content_type(std::string_view key);

// The router's fallback, for every method.
boost::asio::awaitable<void> serve_ui_or_forward(const ProxyState& state, const ProxyForwarders& forwarders,
                                                 const net::ServerRequest& req, net::HttpResponder& res);

}  // namespace pellix::proxy
