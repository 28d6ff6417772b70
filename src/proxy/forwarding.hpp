// Forwarding of the page's calls to the two cloud origins: `/api/{*rest}` to the
// cloud service (with the login capture that pairs the node) and every other
// non-UI path to the agent-session server; and the model route `/llm/{*rest}`
// to the endpoint the page names in `x-llm-upstream`.
//
// Replies stream back unchanged but for the hop-by-hop headers; only the two
// login replies are read whole (the capture needs their token).
//
// The login paths and the model route refuse (403) a request whose Origin is
// present and is not this server's own origin: other web pages in the user's
// browser must not use them as a forwarder or log the node in.
//
// Thread-safety: the handlers run on any server thread, many at once, each on
// its connection's strand; the forwarders share only immutable state and
// clients whose pooled connections are used by one request at a time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/async_http_client.hpp"
#include "src/net/http_types.hpp"
#include "src/net/server_types.hpp"
#include "src/proxy/proxy_state.hpp"

namespace pellix::proxy {

enum class HopSide { Request, Reply };

// The cloud forwarding's filter: without host, connection, keep-alive,
// transfer-encoding, upgrade and content-length (request side), or without
// transfer-encoding, connection and keep-alive (reply side). Order and repeated
// names are kept.
net::HttpHeaders strip_hop_headers(const net::HttpHeaders& headers, HopSide side);

// The model route's request filter: also drops the browser's identity headers
// (origin, cookie, referer) and x-llm-upstream.
net::HttpHeaders strip_llm_request_headers(const net::HttpHeaders& headers);

// True for exactly "/api/v1/auth/login" and "/api/v1/auth/refresh" (no query).
bool is_login_path(std::string_view path);

// The `data.access_token` of a 2xx login reply body when it is a string that is
// not blank; returned as received (not trimmed).
std::optional<std::string> captured_login_token(int status, std::string_view body);

// Whether a request may use the login paths and the model route: no Origin
// header, or an Origin of "http://127.0.0.1:{port}" or "http://localhost:{port}"
// where {port} is the port of the request's (already checked) Host.
bool origin_is_own(const net::HttpHeaders& headers);

// The node_join of the node core: paired now, nothing to do, or an error text.
using NodeJoinFn = std::function<Result<bool>(std::string_view origin, const std::filesystem::path& data_dir,
                                              std::string_view login_token)>;
// Where the tagged "[proxy] " / "[llm-proxy] " lines go (each ends in "\n").
using ProxyLogFn = std::function<void(std::string_view line)>;

struct ForwardingOptions {
  NodeJoinFn node_join;  // empty: a captured login pairs nothing
  ProxyLogFn log;        // empty: standard error
};

// The route bodies, for the loopback router (through make_proxy_forwarders).
boost::asio::awaitable<void> forward_upstream(const ProxyState& state, std::string_view base_url,
                                              const net::ServerRequest& req, net::HttpResponder& res,
                                              const ProxyLogFn& log);
boost::asio::awaitable<void> forward_api(const ProxyState& state, const net::ServerRequest& req,
                                         net::HttpResponder& res, const ForwardingOptions& options);
// `model_client` is the route's own client (plain defaults). Redirects are not
// followed: a 3xx reaches the page as the endpoint sent it.
boost::asio::awaitable<void> forward_llm(const net::AsyncHttpClient& model_client, const net::ServerRequest& req,
                                         net::HttpResponder& res, const ProxyLogFn& log);

// The three forwarding hooks of the loopback router.
ProxyForwarders make_proxy_forwarders(ForwardingOptions options);

// Body of the pairing thread that a captured login starts.
void auto_join_after_login(const NodeJoinFn& node_join, const ProxyLogFn& log, std::string token,
                           std::string moxdal_url, std::filesystem::path data_dir);

// The model route's plain-text error reply.
boost::asio::awaitable<void> text_error_response(net::HttpResponder& res, int status, std::string message);

}  // namespace pellix::proxy
