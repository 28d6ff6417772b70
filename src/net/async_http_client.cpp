/*
 * Carries a request through one exchange per hop. send() turns the URL into a Hop; exchange()
 * takes a pooled connection or opens one, writes head and body and reads the final head; the reply
 * then owns the connection while the caller pulls the body piece by piece. When the body ends, a
 * reusable connection returns to the pool, while an error or an abandoned reply closes it. The
 * inner coroutines take the hop, headers and body by reference or view, so send() must keep them
 * unchanged until each await is over.
 */
#include "src/net/async_http_client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <optional>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/net/detail/connection_pool.hpp"
#include "src/net/detail/head_text.hpp"
#include "src/net/detail/ready_io.hpp"
#include "src/net/detail/reply_parser.hpp"
#include "src/net/proxy_route.hpp"
#include "src/net/texts.hpp"
#include "src/net/url.hpp"

namespace pellix::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::as_tuple;
using asio::use_awaitable;
using asio::ip::tcp;
using boost::system::error_code;
using detail::ConnectionPool;
using detail::PooledConnection;

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::uint32_t kReplyHeaderLimit = 64u << 10;
// A redirect's own body is read away for the connection's sake only up to this.
constexpr std::size_t kRedirectBodyLimit = 64u << 10;
constexpr int kTcpKeepAliveSeconds = 15;
constexpr std::size_t kReadBufferSize = 64u << 10;

// Source of the id that ends each pool key, which keeps clients with different CA settings from
// sharing connections.
std::atomic<std::uint64_t> next_client_id{1};

using detail::ReplyParser;

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme and port count as well as the host, so a redirect from https to http on the same host
// leads to another origin.
bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.tls == b.tls && a.port == b.port && iequals(a.host, b.host);
}

// An IPv6 host needs brackets to keep its colons apart from the port: "::1" with port 443 gives
// "[::1]:443".
std::string authority_with_port(const UrlParts& u) {
  const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  return host + ":" + std::to_string(u.port);
}

// Runs `action` (close the socket, cancel the resolver) when time runs out;
// the action is forgotten when the deadline goes, so a late timer does nothing.
class Deadline {
 public:
  Deadline(const asio::any_io_executor& ex, std::chrono::milliseconds limit, std::function<void()> action)
      : timer_(ex), st_(std::make_shared<State>()) {
    // Zero or less means no limit: the timer is never started and expired() stays false.
    if (limit.count() <= 0) return;
    st_->action = std::move(action);
    timer_.expires_after(limit);
    // The handler holds its own share of the state because it can still run after the Deadline is
    // gone.
    timer_.async_wait([st = st_](error_code ec) {
      if (ec || !st->action) return;
      // Set before the action runs, so that a coroutine woken by the closed socket already finds
      // expired() true and reports a timeout.
      st->expired = true;
      auto act = std::move(st->action);
      st->action = nullptr;
      act();
    });
  }
  ~Deadline() {
    // Clearing the action comes first in importance: cancel() cannot call back a handler that is
    // already queued, and that handler must then find nothing to run, since the action refers to
    // locals of open_connection().
    st_->action = nullptr;
    timer_.cancel();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  bool expired() const { return st_->expired; }

 private:
  struct State {
    bool expired = false;
    std::function<void()> action;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> st_;
};

// Where one hop of a request goes.
struct Hop {
  UrlParts url;
  std::optional<ProxyRoute> proxy;
  std::string key;  // pool key: scheme, host, port, proxy and the client's trust
};

void tune_socket(tcp::socket& s) {
  // Failures are ignored because the connection still works without these options.
  error_code ignored;
  s.set_option(tcp::no_delay(true), ignored);
  s.set_option(asio::socket_base::keep_alive(true), ignored);
  const int secs = kTcpKeepAliveSeconds;
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  detail::make_ready_io(s);
}

template <class Stream>
asio::awaitable<error_code> read_head_on(Stream& s, beast::flat_buffer& buffer, ReplyParser& p) {
  auto [ec, n] = co_await http::async_read_header(s, buffer, p, as_tuple(use_awaitable));
  co_return ec;
}

// Body bytes already buffered (often the whole of a small body) or already
// in the socket (a download from a fast origin) are taken at once.
template <class Stream>
asio::awaitable<error_code> read_some_on(Stream& s, beast::flat_buffer& buffer, ReplyParser& p) {
  error_code ready;
  // Tries without suspending first. The coroutine waits for the socket only when nothing was
  // parsed and no more bytes are ready.
  const std::size_t parsed = detail::read_some_ready(s, buffer, p, ready);
  if (!detail::would_block(ready)) co_return ready;
  if (parsed > 0) co_return error_code{};  // a step was made; the caller asks again
  auto [ec, n] = co_await http::async_read_some(s, buffer, p, as_tuple(use_awaitable));
  co_return ec;
}

// CONNECT through an HTTP proxy to the origin of an https hop.
asio::awaitable<Status> open_tunnel(PooledConnection& c, const Hop& hop) {
  const std::string authority = authority_with_port(hop.url);
  http::request<http::empty_body> req{http::verb::connect, authority, 11};
  req.set(http::field::host, authority);
  if (!hop.proxy->authorization.empty()) req.set(http::field::proxy_authorization, hop.proxy->authorization);
  auto [wec, wn] = co_await http::async_write(c.socket, req, as_tuple(use_awaitable));
  if (wec) co_return fail(wec.message());
  http::response_parser<http::empty_body> reply;
  reply.skip(true);  // a tunnel's reply has no body
  auto [rec, rn] = co_await http::async_read_header(c.socket, c.buffer, reply, as_tuple(use_awaitable));
  if (rec) co_return fail(rec.message());
  const int status = reply.get().result_int();
  // Bytes behind the reply head also count as a refusal: the TLS handshake reads from the socket,
  // not from this buffer, so they would be missing from its stream.
  if (status < 200 || status > 299 || c.buffer.size() != 0) co_return fail(fill(texts::kProxyRefused, status));
  co_return Status{};
}

}  // namespace

struct AsyncHttpClient::Shared {
  AsyncHttpOptions options;
  std::shared_ptr<ssl::context> tls;
  std::string tls_error;  // the CA file could not be loaded: every https request fails with it
  std::uint64_t id = 0;
};

struct AsyncHttpReply::Impl {
  ConnectionPool* pool = nullptr;
  // Owned by the reply while the body is being read; null once it has gone back to the pool or was
  // closed.
  std::unique_ptr<PooledConnection> conn;
  std::optional<ReplyParser> parser;
  HttpHead head;
  // Also set after a failed or oversized read, so later calls of read() return 0 instead of
  // touching a connection that is gone.
  bool ended = false;

  asio::awaitable<error_code> read_some() {
    if (conn->tls) co_return co_await read_some_on(*conn->tls, conn->buffer, *parser);
    co_return co_await read_some_on(conn->socket, conn->buffer, *parser);
  }

  // The body is complete: a reusable connection goes back to the pool.
  void finish() {
    ended = true;
    // Both conditions matter: a connection with body bytes still to come would hand them to the
    // next request as its reply. Whatever is not given to the pool is closed by the reset below.
    if (conn && parser->keep_alive() && parser->is_done()) pool->give(std::move(conn));
    conn.reset();
  }
};

namespace {

using Shared = AsyncHttpClient::Shared;

asio::awaitable<Result<std::unique_ptr<PooledConnection>>> open_connection(const Shared& sh, const Hop& hop,
                                                                         std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  // With a proxy the TCP peer is the proxy, while the TLS server name and certificate check
  // further down still use the origin's host.
  const UrlParts& peer = hop.proxy ? hop.proxy->proxy : hop.url;
  if (hop.url.tls && !sh.tls_error.empty()) co_return fail(sh.tls_error);
  auto conn = std::make_unique<PooledConnection>(tcp::socket(ex));
  conn->key = hop.key;
  // Beast reads as much as the buffer has room for: a small one means many small reads.
  conn->buffer.reserve(kReadBufferSize);
  tcp::resolver resolver(ex);
  PooledConnection* raw = conn.get();
  // One limit covers the lookup, connect, tunnel and handshake together. Declared after the
  // resolver and the connection, the Deadline is destroyed before the resolver, and its action can
  // no longer reach either of them.
  Deadline deadline(ex, limit, [&resolver, raw] {
    resolver.cancel();
    error_code ignored;
    raw->lowest().close(ignored);
  });
  auto timed_out = [&] { return fail(std::string(texts::kConnectTimedOut)); };

  std::vector<tcp::endpoint> endpoints;
  error_code aec;
  const auto address = asio::ip::make_address(peer.host, aec);
  // A literal address needs no name lookup.
  if (!aec) {
    endpoints.emplace_back(address, peer.port);
  } else {
    auto [rec, results] = co_await resolver.async_resolve(peer.host, std::to_string(peer.port), as_tuple(use_awaitable));
    // The deadline is checked before the error, here and after each later step, because cancelling
    // makes the step fail with an abort message that would hide the real cause.
    if (deadline.expired()) co_return timed_out();
    if (rec) co_return fail(rec.message());
    for (const auto& r : results) endpoints.push_back(r.endpoint());
  }
  auto [cec, ep] = co_await asio::async_connect(conn->socket, endpoints, as_tuple(use_awaitable));
  if (deadline.expired()) co_return timed_out();
  if (cec) co_return fail(cec.message());
  tune_socket(conn->socket);

  if (hop.proxy && hop.url.tls) {
    // The tunnel is set up on the bare socket, before the TLS stream takes it over, since the
    // proxy must read the CONNECT in plain text.
    Status tunnel = co_await open_tunnel(*conn, hop);
    if (deadline.expired()) co_return timed_out();
    if (!tunnel.ok()) co_return std::move(tunnel).take_error();
  }
  if (hop.url.tls) {
    // The connection keeps its own share of the context, as it may sit in the pool or serve a
    // reply after the client is gone.
    conn->tls_context = sh.tls;
    // The socket moves into the TLS stream, so from here on reads and writes must go through
    // conn->tls.
    conn->tls.emplace(std::move(conn->socket), *sh.tls);
    // SNI carries host names only, so an IP literal is left out. The name must be set before the
    // handshake, which sends it in its first message.
    if (!is_ip_literal(hop.url.host)) SSL_set_tlsext_host_name(conn->tls->native_handle(), hop.url.host.c_str());
    conn->tls->set_verify_mode(ssl::verify_peer);
    conn->tls->set_verify_callback(ssl::host_name_verification(hop.url.host));
    auto [hec] = co_await conn->tls->async_handshake(ssl::stream_base::client, as_tuple(use_awaitable));
    if (deadline.expired()) co_return timed_out();
    if (hec) co_return fail(hec.message());
  }
  co_return conn;
}

bool sends_length(const std::string& method, std::string_view body) {
  // An empty POST therefore still sends "Content-Length: 0", while an empty GET sends no length.
  return !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
}

// The request head as text; the body goes after it in the same write.
std::string build_head(const Hop& hop, const std::string& method, const HttpHeaders& headers, std::string_view body) {
  std::string head;
  head.reserve(512);
  // Through a plain proxy the request line names the whole URL.
  if (hop.proxy && !hop.url.tls) {
    detail::begin_request_line(head, method, "http://" + host_header(hop.url) + hop.url.target);
  } else {
    detail::begin_request_line(head, method, hop.url.target);
  }
  if (find_header(headers, "host") == nullptr) detail::add_field(head, "Host", host_header(hop.url));
  const bool proxy_auth = hop.proxy && !hop.url.tls && !hop.proxy->authorization.empty();
  const bool length = sends_length(method, body);
  for (const auto& [name, value] : headers) {
    // Set below in their place of their own, replacing the caller's.
    if (proxy_auth && iequals(name, "proxy-authorization")) continue;
    if (length && iequals(name, "content-length")) continue;
    detail::add_field(head, name, value);
  }
  // Goes to a plain proxy with each request. For https the proxy's credentials were already sent
  // with the CONNECT and do not belong in the head that the origin reads.
  if (proxy_auth) detail::add_field(head, "Proxy-Authorization", hop.proxy->authorization);
  if (length) detail::add_field(head, "Content-Length", std::to_string(body.size()));
  detail::end_head(head);
  return head;
}

// Reads heads until the final one (informational 1xx replies are skipped).
asio::awaitable<error_code> read_final_head(AsyncHttpReply::Impl& r, bool head_request) {
  for (;;) {
    // A parser handles one message only, so each head gets a new one. The buffer stays, because it
    // may already hold the start of the next head.
    r.parser.emplace();
    r.parser->header_limit(kReplyHeaderLimit);
    // No limit here, since the body is streamed; read_all() applies the caller's own limit.
    r.parser->body_limit(boost::none);
    // A reply to HEAD may announce a Content-Length although no body follows; without the skip,
    // read() would wait for it.
    if (head_request) r.parser->skip(true);
    error_code ec = r.conn->tls ? co_await read_head_on(*r.conn->tls, r.conn->buffer, *r.parser)
                                : co_await read_head_on(r.conn->socket, r.conn->buffer, *r.parser);
    if (ec) co_return ec;
    const int status = r.parser->status();
    // 101 is let through as final because after it the connection no longer speaks HTTP, so no
    // further head would come.
    if (status >= 100 && status < 200 && status != 101) continue;
    co_return error_code{};
  }
}

// One request on one connection: the pool's freshest one, or a new one. A
// reused connection that the peer had closed meanwhile (nothing of the reply
// came) is replaced by a new connection once, for a repeatable request.
asio::awaitable<Result<std::unique_ptr<AsyncHttpReply::Impl>>> exchange(const Shared& sh, ConnectionPool& pool,
                                                                       const Hop& hop, const std::string& method,
                                                                       const HttpHeaders& headers,
                                                                       std::string_view body,
                                                                       std::chrono::milliseconds connect_timeout) {
  const std::string head = build_head(hop, method, headers, body);
  // These buffers only point at the head and the body, so both must live until the write has
  // finished. A second attempt sends the same bytes again.
  const std::array<asio::const_buffer, 2> message{asio::buffer(head), asio::buffer(body)};
  // Only a request that may be repeated is sent again (RFC 9110 9.2.2); any
  // other gets a probed connection and one try.
  const bool repeatable = method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" ||
                          method == "DELETE" || method == "TRACE";
  for (int attempt = 0;; ++attempt) {
    auto r = std::make_unique<AsyncHttpReply::Impl>();
    r->pool = &pool;
    // Only the first attempt asks the pool. The second opens a new connection, so a row of stale
    // pooled ones cannot cause repeated retries.
    if (attempt == 0) r->conn = pool.take(hop.key, sh.options.idle_limit, !repeatable);
    if (!r->conn) {
      auto opened = co_await open_connection(sh, hop, connect_timeout);
      if (!opened) co_return std::move(opened).take_error();
      r->conn = std::move(*opened);
    }
    const bool reused = r->conn->reused;
    error_code ec = r->conn->tls ? co_await detail::write_all(*r->conn->tls, message)
                                 : co_await detail::write_all(r->conn->socket, message);
    if (!ec) ec = co_await read_final_head(*r, method == "HEAD");
    if (!ec) {
      r->head.status = r->parser->status();
      r->head.headers = std::move(r->parser->headers());
      co_return r;
    }
    // A failed write leaves no parser at all, which counts as nothing having come.
    const bool nothing_came = !r->parser || !r->parser->got_some();
    if (reused && nothing_came && repeatable) continue;
    co_return fail(ec.message());
  }
}

Result<Hop> make_hop(const UrlParts& url, const platform::SystemProxy& settings, std::uint64_t client_id) {
  Hop hop;
  hop.url = url;
  PELLIX_TRY(hop.proxy, proxy_route(url, settings));
  hop.key = (url.tls ? "https://" : "http://") + authority_with_port(url) + "|" +
            (hop.proxy ? authority_with_port(hop.proxy->proxy) + "|" + hop.proxy->authorization : std::string()) +
            "|" + std::to_string(client_id);
  return hop;
}

void drop_credentials(HttpHeaders& headers) {
  std::erase_if(headers, [](const auto& h) {
    return iequals(h.first, "authorization") || iequals(h.first, "cookie") || iequals(h.first, "proxy-authorization");
  });
}

}  // namespace

AsyncHttpReply::AsyncHttpReply(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
AsyncHttpReply::AsyncHttpReply(AsyncHttpReply&&) noexcept = default;
AsyncHttpReply& AsyncHttpReply::operator=(AsyncHttpReply&&) noexcept = default;
AsyncHttpReply::~AsyncHttpReply() = default;

const HttpHead& AsyncHttpReply::head() const { return impl_->head; }

// ended alone would not do, as a failed read sets it too; the parser has to confirm that the
// message was finished.
bool AsyncHttpReply::complete() const { return impl_->ended && impl_->parser && impl_->parser->is_done(); }

asio::awaitable<Result<std::size_t>> AsyncHttpReply::read(std::span<char> buffer) {
  Impl& r = *impl_;
  // An empty buffer also yields 0, so 0 means the end of the body only for a buffer with room.
  if (r.ended || buffer.empty()) co_return std::size_t{0};
  for (;;) {
    // Covers a body that was complete before any read, such as the reply to a HEAD.
    if (r.parser->is_done()) {
      r.finish();
      co_return std::size_t{0};
    }
    r.parser->set_room(buffer);
    error_code ec = co_await r.read_some();
    // The parser reports a full caller buffer this way. It is no failure: the rest of the body
    // comes with the next call.
    if (ec == http::error::need_buffer) ec = {};
    // With a buffer of 100 and 40 left as room, 60 bytes arrived.
    const std::size_t got = buffer.size() - r.parser->room_left();
    r.parser->set_room({});  // the caller's buffer is theirs again
    if (ec) {
      r.ended = true;
      r.conn.reset();
      co_return fail(ec.message());
    }
    if (r.parser->is_done()) r.finish();
    // The last bytes are returned even when finish() has just run; the next call then sees ended
    // and returns 0. When a step gave no body bytes and the body goes on, the loop reads again.
    if (got > 0) co_return got;
    if (r.ended) co_return std::size_t{0};
  }
}

asio::awaitable<Result<std::string>> AsyncHttpReply::read_all(std::size_t limit) {
  std::string out;
  std::vector<char> piece(16u << 10);
  for (;;) {
    auto n = co_await read(piece);
    if (!n) co_return std::move(n).take_error();
    if (*n == 0) co_return out;
    // A body of exactly limit bytes passes. A longer one closes the connection, because the unread
    // rest would stand in the way of another reply.
    if (out.size() + *n > limit) {
      impl_->ended = true;
      impl_->conn.reset();
      co_return fail(fill(texts::kBodyTooLarge, limit));
    }
    out.append(piece.data(), *n);
  }
}

AsyncHttpClient::AsyncHttpClient(AsyncHttpOptions options) {
  auto sh = std::make_shared<Shared>();
  sh->options = std::move(options);
  // Taken once per client, so all requests of one client, and of its copies, can share pooled
  // connections.
  sh->id = next_client_id++;
  sh->tls = std::make_shared<ssl::context>(ssl::context::tls_client);
  error_code ec;
  if (sh->options.ca_file.empty()) {
    sh->tls->set_default_verify_paths(ec);
  } else {
    sh->tls->load_verify_file(sh->options.ca_file, ec);
    // A constructor has no result to return, so the error is kept and open_connection() reports
    // it. Plain http requests are not affected.
    if (ec) sh->tls_error = fill(texts::kWsCaFile, sh->options.ca_file, ec.message());
  }
  sh->tls->set_verify_mode(ssl::verify_peer);
  shared_ = std::move(sh);
}

asio::awaitable<Result<AsyncHttpReply>> AsyncHttpClient::send(AsyncHttpRequest req) const {
  // Checked before any connection is made, since build_head() writes the method and the headers
  // into the head as text.
  if (!header_is_safe(req.method, "")) co_return fail(fill(texts::kBadHeader, req.method));
  for (const auto& [name, value] : req.headers) {
    if (!header_is_safe(name, value)) co_return fail(fill(texts::kBadHeader, name));
  }
  auto ex = co_await asio::this_coro::executor;
  // The pool is a service of the io_context behind the executor, found or created here. A reply
  // keeps a plain pointer to it and so must not be read after that context is gone.
  ConnectionPool& pool = asio::use_service<ConnectionPool>(asio::query(ex, asio::execution::context));
  const platform::SystemProxy settings = platform::system_proxy();

  std::string url = std::move(req.url);
  std::string method = std::move(req.method);
  HttpHeaders headers = std::move(req.headers);
  // The other parts are moved into this frame, but the body stays a view of the caller's memory,
  // used again by each hop that repeats it.
  std::string_view body = req.body;
  for (int hops = 0;; ++hops) {
    auto parts = parse_url(url, "http", "https", true);
    if (!parts) co_return fail(fill(hops == 0 ? texts::kBadHttpUrl : texts::kRedirectNotHttp, url));
    // User info in a URL becomes a Basic header unless the caller supplied an Authorization. As
    // part of the headers it is also sent on later hops to the same origin.
    if (!parts->userinfo.empty()) {
      if (find_header(headers, "authorization") == nullptr) {
        headers.emplace_back("Authorization", "Basic " + base64_encode(percent_decode(parts->userinfo)));
      }
      parts->userinfo.clear();
    }
    // Proxy settings are read once per send(), but the route is worked out for each hop, as a
    // redirect may change the scheme or host.
    auto hop = make_hop(*parts, settings, shared_->id);
    if (!hop) co_return std::move(hop).take_error();
    auto got = co_await exchange(*shared_, pool, *hop, method, headers, body, req.connect_timeout);
    if (!got) co_return std::move(got).take_error();
    AsyncHttpReply reply(std::move(*got));
    const int status = reply.head().status;
    const std::string* location = find_header(reply.head().headers, "location");
    // A redirect status without a Location goes back to the caller as an ordinary reply.
    if (!req.follow_redirects || !is_redirect(status) || location == nullptr) co_return reply;
    // hops counts the redirects already followed: the request with hops = 10 is the eleventh, and
    // one more redirect after it is an error.
    if (hops == kMaxRedirects) co_return fail(std::string(texts::kTooManyRedirects));

    // Location may be relative, so it is resolved against the URL of the hop that sent it.
    std::string next = resolve_location(hop->url, "http", "https", *location);
    auto next_parts = parse_url(next, "http", "https", true);
    if (!next_parts) co_return fail(fill(texts::kRedirectNotHttp, next));
    (void)co_await reply.read_all(kRedirectBodyLimit);  // frees the connection for the next hop
    // A POST answered with 302 goes on as a GET without its body, whereas 307 and 308 repeat
    // method and body unchanged. HEAD stays HEAD even on 303.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body = {};
    }
    // Compared hop by hop, and the headers are not restored: credentials dropped on the way from A
    // to B stay dropped if B redirects back to A.
    if (!same_origin(hop->url, *next_parts)) drop_credentials(headers);
    url = std::move(next);
  }
}

}  // namespace pellix::net
