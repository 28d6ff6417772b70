/*
 * Opens a client WebSocket in stages: name lookup, TCP connect, TLS handshake for wss, HTTP
 * upgrade, then hand-over to wrap_ws(). ws_connect() parses the URL and chooses connect_plain() or
 * connect_tls(), which share tcp_connect() and upgrade(). A failing stage ends the coroutine with
 * its error text, and the stream, a local of that coroutine, goes away with it. The order matters:
 * each stage runs over the layer set up before it and sets its own deadline.
 */
#include "src/net/ws_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "src/base/text_template.hpp"
#include "src/net/detail/ws_wrap.hpp"
#include "src/net/texts.hpp"

namespace pellix::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::as_tuple;
using asio::use_awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Evaluates the expression once and, on failure, returns its error from the enclosing coroutine.
// It contains co_return, so it works only inside a coroutine whose result can be built from that
// error.
#define NET_CO_TRY_VOID(expr)                                   \
  do {                                                          \
    auto net_try_status = (expr);                               \
    if (!net_try_status.ok()) co_return std::move(net_try_status).take_error(); \
  } while (0)

// Tells addresses from names by trying to parse the text; nothing is looked up.
bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Resolution cannot be cancelled per operation, so a timer cancels the resolver.
asio::awaitable<Result<tcp::resolver::results_type>> resolve(const asio::any_io_executor& ex, const WsUrl& u,
                                                             std::chrono::milliseconds limit) {
  tcp::resolver resolver(ex);
  asio::steady_timer timer(ex, limit);
  bool timed_out = false;
  // The handler also runs when the timer is cancelled, then with an error. Only a real expiry may
  // set the flag and stop the lookup.
  timer.async_wait([&](error_code ec) {
    if (!ec) {
      timed_out = true;
      resolver.cancel();
    }
  });
  auto [ec, results] = co_await resolver.async_resolve(u.host, std::to_string(u.port), as_tuple(use_awaitable));
  timer.cancel();
  // Let the timer's handler run before the locals it refers to go away.
  co_await asio::post(ex, use_awaitable);
  // Tested before ec, since a lookup stopped by the timer would otherwise be reported with the
  // text of a cancelled operation. Results that arrive just as the timer fires count as timed out
  // too.
  if (timed_out) co_return fail(std::string(texts::kWsResolveTimeout));
  if (ec) co_return fail(ec.message());
  co_return results;
}

// Beast reports an expired stream deadline as its own timeout error. That one gets the text of the
// current step; other errors keep their message.
std::string step_error(const error_code& ec, std::string_view timeout_text) {
  if (ec == beast::error::timeout) return std::string(timeout_text);
  return ec.message();
}

// Runs the HTTP upgrade on a stream that is already connected and, for wss, encrypted. Works for
// both stream types because it reaches the TCP layer through get_lowest_layer().
template <class WsStream>
asio::awaitable<Status> upgrade(WsStream& ws, const WsUrl& u, const WsConnectOptions& opts) {
  // The WebSocket layer has its own timers. A deadline left over from the connect or TLS step
  // would otherwise still be running and cut the connection later.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout t{};
  t.handshake_timeout = opts.timings.upgrade;
  // No limit on silence and no automatic pings: a quiet connection stays open until a side ends
  // it.
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  ws.set_option(t);
  HttpHeaders extra = opts.headers;
  // The decorator owns a copy of the headers. A pair that header_is_safe() refuses is left out
  // without failing the upgrade.
  ws.set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
    for (const auto& [name, value] : extra) {
      if (header_is_safe(name, value)) req.insert(name, value);
    }
  }));
  websocket::response_type res;
  auto [ec] = co_await ws.async_handshake(res, host_header(u), u.target, as_tuple(use_awaitable));
  // Tested first because the server did answer here, and its status says more than the generic
  // error message.
  if (ec == websocket::error::upgrade_declined) co_return fail(fill(texts::kWsUpgradeRejected, res.result_int()));
  if (ec) co_return fail(step_error(ec, texts::kWsUpgradeTimeout));
  co_return Status{};
}

// Lookup and connect share one time budget: with 15000 ms in total and 4000 ms spent on the
// lookup, the connect gets 11000 ms.
asio::awaitable<Status> tcp_connect(beast::tcp_stream& stream, const asio::any_io_executor& ex, const WsUrl& u,
                                    const WsConnectOptions& opts) {
  const auto started = std::chrono::steady_clock::now();
  PELLIX_CO_TRY(auto results, co_await resolve(ex, u, opts.timings.resolve_connect));
  auto left = opts.timings.resolve_connect -
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // The minimum of 1 ms keeps the deadline positive when the lookup used up the budget; the
  // connect then times out almost at once.
  stream.expires_after(std::max(left, std::chrono::milliseconds(1)));
  auto [ec, ep] = co_await stream.async_connect(results, as_tuple(use_awaitable));
  if (ec) co_return fail(step_error(ec, texts::kWsConnectTimeout));
  co_return Status{};
}

asio::awaitable<Result<WsConnection>> connect_plain(asio::any_io_executor ex, WsUrl u, WsConnectOptions opts) {
  detail::PlainWsStream ws(ex);
  NET_CO_TRY_VOID(co_await tcp_connect(beast::get_lowest_layer(ws), ex, u, opts));
  NET_CO_TRY_VOID(co_await upgrade(ws, u, opts));
  detail::WsWrapOptions wrap;
  wrap.limits = opts.limits;
  // The upgrade limit is reused as the time limit of the closing handshake.
  wrap.close_timeout = opts.timings.upgrade;
  co_return detail::wrap_ws(std::move(ws), std::move(wrap));
}

// The file from the options is added to the default CAs and does not replace them. If it cannot be
// loaded, the connection attempt fails before anything is sent.
Result<std::shared_ptr<asio::ssl::context>> make_tls_context(const WsConnectOptions& opts) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  ctx->set_default_verify_paths(ec);
  if (!opts.ca_file.empty()) {
    ctx->load_verify_file(opts.ca_file, ec);
    if (ec) return fail(fill(texts::kWsCaFile, opts.ca_file, ec.message()));
  }
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}

asio::awaitable<Result<WsConnection>> connect_tls(asio::any_io_executor ex, WsUrl u, WsConnectOptions opts) {
  PELLIX_CO_TRY(auto ctx, make_tls_context(opts));
  detail::TlsWsStream ws(ex, *ctx);
  auto& tls = ws.next_layer();
  // SNI carries host names only, so it is left out for an IP address. It must be set before the
  // handshake, whose first message contains it.
  if (!is_ip_literal(u.host)) SSL_set_tlsext_host_name(tls.native_handle(), u.host.c_str());
  tls.set_verify_callback(asio::ssl::host_name_verification(u.host));
  NET_CO_TRY_VOID(co_await tcp_connect(beast::get_lowest_layer(ws), ex, u, opts));
  // Replaces what was left of the connect deadline with a fresh one for the handshake.
  beast::get_lowest_layer(ws).expires_after(opts.timings.tls_handshake);
  auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, as_tuple(use_awaitable));
  // The TLS layer reports the expired socket timer as a cancelled read.
  if (ec == asio::error::operation_aborted) co_return fail(std::string(texts::kWsTlsTimeout));
  if (ec) co_return fail(step_error(ec, texts::kWsTlsTimeout));
  NET_CO_TRY_VOID(co_await upgrade(ws, u, opts));
  detail::WsWrapOptions wrap;
  wrap.limits = opts.limits;
  wrap.close_timeout = opts.timings.upgrade;
  // The stream was built from a reference to the context, and ctx is a local, so the connection
  // takes a share of it.
  wrap.keep_alive = ctx;
  co_return detail::wrap_ws(std::move(ws), std::move(wrap));
}

}  // namespace

asio::awaitable<Result<WsConnection>> ws_connect(asio::any_io_executor executor, std::string url,
                                                 WsConnectOptions options) {
  PELLIX_CO_TRY(auto u, parse_ws_url(url));
  // The stream, its timers and its channels use this strand as executor, so their handlers do not
  // overlap even when several threads run the executor.
  auto strand = asio::make_strand(executor);
  if (u.tls) co_return co_await connect_tls(strand, std::move(u), std::move(options));
  co_return co_await connect_plain(strand, std::move(u), std::move(options));
}

}  // namespace pellix::net
