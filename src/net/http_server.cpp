#include "src/net/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>

#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/net/detail/head_text.hpp"
#include "src/net/detail/lazy_deadline.hpp"
#include "src/net/detail/ready_io.hpp"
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

// What stop() needs to end one connection; touched only on the connection's strand.
struct ConnControl {
  asio::any_io_executor strand;
  asio::cancellation_signal cancel;
  std::function<void()> close_socket;  // empty once the socket has moved or closed
  // A cancellation emitted before the coroutine runs ends it inside Asio's
  // spawn wrapper, where nothing catches it; such a connection is ended by its
  // own first step instead.
  bool started = false;
  bool stop_requested = false;
};

}  // namespace

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(asio::io_context& io_ctx, HttpServerOptions o, Router r)
      : io(io_ctx), options(std::move(o)), router(std::move(r)), acceptor(asio::make_strand(io_ctx)) {}

  asio::io_context& io;
  HttpServerOptions options;
  Router router;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;

  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, std::shared_ptr<ConnControl>> conns;
  std::uint64_t next_id = 0;
  int running = 0;  // accept loop + live connections
  bool stopping = false;

  void task_ended() {
    std::lock_guard lock(mu);
    --running;
    cv.notify_all();
  }
};

namespace {

using StatePtr = std::shared_ptr<HttpServer::State>;

void add_headers(std::string& head, const HttpHeaders& headers, bool keep_length) {
  for (const auto& [name, value] : headers) {
    if (!header_is_safe(name, value)) continue;
    if (iequals(name, "transfer-encoding") || iequals(name, "connection")) continue;
    if (!keep_length && iequals(name, "content-length")) continue;
    detail::add_field(head, name, value);
  }
}

bool status_has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

template <class Stream>
class Responder final : public HttpResponder {
 public:
  // `head` is the connection's reused text for reply heads.
  Responder(Stream& stream, std::string& head, bool head_request, bool keep_alive, unsigned version)
      : stream_(stream), head_text_(head), head_(head_request), keep_alive_(keep_alive), version_(version) {}

  asio::awaitable<Status> send(int status, HttpHeaders headers, std::string body) override {
    if (mode_ != Mode::None) co_return fail("reply already started");
    mode_ = Mode::Done;
    std::string& h = head_text_;
    detail::begin_status_line(h, version_, status);
    if (head_) {
      const bool has_length = find_header(headers, "content-length") != nullptr;
      add_headers(h, headers, true);
      if (!has_length && !status_has_no_body(status)) detail::add_field(h, "Content-Length", std::to_string(body.size()));
      add_connection(h);
      detail::end_head(h);
      co_return check(co_await detail::write_all(stream_, asio::buffer(h)));
    }
    // Such a status never carries a body; one given is left out.
    if (status_has_no_body(status)) body.clear();
    add_headers(h, headers, false);
    add_connection(h);
    detail::add_field(h, "Content-Length", std::to_string(body.size()));
    detail::end_head(h);
    const std::array<asio::const_buffer, 2> parts{asio::buffer(h), asio::buffer(body)};
    co_return check(co_await detail::write_all(stream_, parts));
  }

  asio::awaitable<Status> start(int status, HttpHeaders headers) override {
    if (mode_ != Mode::None) co_return fail("reply already started");
    std::string& h = head_text_;
    detail::begin_status_line(h, version_, status);
    add_headers(h, headers, true);
    if (const std::string* len = find_header(headers, "content-length")) {
      mode_ = Mode::Fixed;
      remaining_ = std::strtoull(len->c_str(), nullptr, 10);
    } else if (head_ || status_has_no_body(status)) {
      mode_ = Mode::Fixed;
      remaining_ = 0;
    } else if (version_ < 11) {
      mode_ = Mode::UntilClose;  // HTTP/1.0 has no chunked encoding
      keep_alive_ = false;
    } else {
      mode_ = Mode::Chunked;
      detail::add_field(h, "Transfer-Encoding", "chunked");
    }
    if (head_ || status_has_no_body(status)) remaining_ = 0;
    add_connection(h);
    detail::end_head(h);
    co_return check(co_await detail::write_all(stream_, asio::buffer(h)));
  }

  asio::awaitable<Status> write(std::string_view chunk) override {
    if (broken_) co_return fail("connection closed");
    if (chunk.empty() || head_) co_return Status{};  // an empty chunk would end the body
    error_code ec;
    switch (mode_) {
      case Mode::Chunked:
        ec = co_await detail::write_all(stream_, http::make_chunk(asio::buffer(chunk)));
        break;
      case Mode::Fixed: {
        // Never more than the announced length: the rest would corrupt the next reply.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, chunk.size()));
        if (take < chunk.size()) keep_alive_ = false;
        remaining_ -= take;
        if (take == 0) co_return Status{};
        ec = co_await detail::write_all(stream_, asio::buffer(chunk.data(), take));
        break;
      }
      case Mode::UntilClose:
        ec = co_await detail::write_all(stream_, asio::buffer(chunk));
        break;
      default:
        co_return fail("reply not started");
    }
    co_return check(ec);
  }

  asio::awaitable<Status> finish() override {
    const Mode was = mode_;
    if (was == Mode::None || was == Mode::Done) co_return Status{};
    mode_ = Mode::Done;
    if (broken_) co_return fail("connection closed");
    if (was == Mode::Chunked && !head_) co_return check(co_await detail::write_all(stream_, http::make_chunk_last()));
    if (was == Mode::Fixed && remaining_ != 0) keep_alive_ = false;  // short body: only closing tells the client
    co_return Status{};
  }

  void abort() override {
    if (mode_ == Mode::None) return;
    mode_ = Mode::Done;
    broken_ = true;
  }

  bool started() const override { return mode_ != Mode::None; }
  bool keep_alive() const { return keep_alive_ && !broken_; }

 private:
  enum class Mode { None, Chunked, Fixed, UntilClose, Done };

  // HTTP/1.1 keeps the connection unless told; HTTP/1.0 closes it unless told.
  void add_connection(std::string& h) const {
    if (version_ >= 11 && !keep_alive_) detail::add_field(h, "Connection", "close");
    if (version_ < 11 && keep_alive_) detail::add_field(h, "Connection", "keep-alive");
  }

  Status check(const error_code& ec) {
    if (!ec) return {};
    broken_ = true;
    return fail(ec.message());
  }

  Stream& stream_;
  std::string& head_text_;
  bool head_;
  bool keep_alive_;
  unsigned version_;
  Mode mode_ = Mode::None;
  std::uint64_t remaining_ = 0;
  bool broken_ = false;
};

// The body moves into the handler's request: up to 2 MiB is not copied.
ServerRequest to_server_request(http::request<http::string_body>& req) {
  ServerRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  const auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);
  for (const auto& f : req) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = std::move(req.body());
  out.keep_alive = req.keep_alive();
  return out;
}

template <class Stream>
asio::awaitable<void> shutdown_stream(Stream& stream) {
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
    co_await stream.async_shutdown(as_tuple(use_awaitable));
  }
  error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// After an early error reply the client may still be sending its body; reading
// it away before closing keeps the kernel from resetting the reply.
template <class Stream>
asio::awaitable<void> drain_and_close(Stream& stream, std::chrono::milliseconds limit, std::size_t max_bytes) {
  error_code ignored;
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.socket().shutdown(tcp::socket::shutdown_send, ignored);
  tcp_layer.expires_after(limit);
  std::array<char, 16384> sink;
  std::size_t total = 0;
  while (total < max_bytes) {
    auto [ec, n] = co_await tcp_layer.async_read_some(asio::buffer(sink), as_tuple(use_awaitable));
    if (ec) break;
    total += n;
  }
  tcp_layer.close();
}

template <class Stream>
asio::awaitable<void> reply_error_and_close(Stream& stream, const StatePtr& st, int status, std::string_view text) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  if (!text.empty()) res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::string(text);
  res.keep_alive(false);
  res.prepare_payload();
  beast::get_lowest_layer(stream).expires_after(st->options.read_timeout);
  auto [ec, n] = co_await http::async_write(stream, res, as_tuple(use_awaitable));
  if (!ec) {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      co_await drain_and_close(stream, st->options.read_timeout, st->options.body_limit * 2 + (1u << 20));
      co_return;
    }
  }
  beast::get_lowest_layer(stream).close();
}

// Forgets the socket closer on every way out, exceptions included.
struct CloserReset {
  ConnControl& ctl;
  ~CloserReset() { ctl.close_socket = nullptr; }
};

template <class Stream>
asio::awaitable<void> hand_over_websocket(Stream& stream, const StatePtr& st, ConnControl& ctl,
                                          http::request<http::string_body> req) {
  websocket::stream<Stream> ws(std::move(stream));
  CloserReset reset{ctl};
  ctl.close_socket = [&ws] { beast::get_lowest_layer(ws).close(); };
  beast::get_lowest_layer(ws).expires_after(st->options.read_timeout);
  auto [ec] = co_await ws.async_accept(req, as_tuple(use_awaitable));
  ctl.close_socket = nullptr;  // from here the connection object owns the socket
  if (ec) co_return;
  detail::WsWrapOptions wrap;
  wrap.limits = st->options.websocket_limits;
  WsConnection conn = detail::wrap_ws(std::move(ws), std::move(wrap));
  co_await st->options.websocket(std::move(conn), to_server_request(req));
}


// Malformed input, as opposed to a connection that ended or timed out.
bool is_parse_error(const error_code& ec) {
  static const auto& http_category = http::make_error_code(http::error::bad_method).category();
  return ec.category() == http_category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

template <class Stream>
asio::awaitable<void> serve_requests(Stream& stream, StatePtr st, ConnControl& ctl) {
  const auto& opts = st->options;
  beast::flat_buffer buffer;
  std::string head_text;
  // Closing the socket ends the read that waits, and with it this loop.
  detail::LazyDeadline deadline(beast::get_lowest_layer(stream).get_executor(),
                                [&stream] { beast::get_lowest_layer(stream).close(); });
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(opts.header_limit, UINT32_MAX)));
    parser.body_limit(opts.body_limit);
    deadline.expire_after(opts.read_timeout);
    auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, as_tuple(use_awaitable));
    if (hec) {
      deadline.clear();  // an error reply keeps time limits of its own
      if (hec == http::error::header_limit) {
        co_await reply_error_and_close(stream, st, 431, "");
      } else if (hec == http::error::body_limit) {  // the announced length is already too big
        co_await reply_error_and_close(stream, st, 413, texts::kRequestBodyTooLarge);
      } else if (is_parse_error(hec)) {
        co_await reply_error_and_close(stream, st, 400, "");
      }
      co_return;
    }
    if (auto len = parser.content_length(); len && *len > opts.body_limit) {
      deadline.clear();
      co_await reply_error_and_close(stream, st, 413, texts::kRequestBodyTooLarge);
      co_return;
    }
    if (iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, 11};
      auto [cec, cn] = co_await http::async_write(stream, cont, as_tuple(use_awaitable));
      if (cec) co_return;
    }
    // Most requests have no body, or all of it came with the head.
    error_code bec;
    if (!parser.is_done()) std::tie(bec, std::ignore) = co_await http::async_read(stream, buffer, parser, as_tuple(use_awaitable));
    deadline.clear();
    if (bec) {
      if (bec == http::error::body_limit) {
        co_await reply_error_and_close(stream, st, 413, texts::kRequestBodyTooLarge);
      } else if (is_parse_error(bec)) {
        co_await reply_error_and_close(stream, st, 400, texts::kRequestBodyUnreadable);
      }
      co_return;
    }
    http::request<http::string_body> req = parser.release();
    if (opts.websocket && websocket::is_upgrade(req)) {
      co_await hand_over_websocket(stream, st, ctl, std::move(req));
      co_return;
    }

    ServerRequest sreq = to_server_request(req);
    Responder<Stream> responder(stream, head_text, req.method() == http::verb::head, req.keep_alive(), req.version());
    Router::Match m = st->router.match(sreq.method, sreq.path);
    if (m.handler) {
      sreq.rest = std::move(m.rest);
      co_await (*m.handler)(sreq, responder);
      if (!responder.started()) {
        co_await responder.send(500, {}, {});
      } else {
        (void)co_await responder.finish();
      }
    } else {
      HttpHeaders h;
      if (m.status == 405) h.emplace_back("Allow", m.allow);
      (void)co_await responder.send(m.status, std::move(h), {});
    }
    if (!responder.keep_alive()) {
      co_await shutdown_stream(stream);
      co_return;
    }
  }
}

asio::awaitable<void> run_plain(tcp::socket socket, StatePtr st, std::shared_ptr<ConnControl> ctl) {
  ctl->started = true;
  if (ctl->stop_requested) co_return;
  detail::make_ready_io(socket);
  beast::tcp_stream stream(std::move(socket));
  CloserReset reset{*ctl};
  ctl->close_socket = [&stream] { stream.close(); };
  co_await serve_requests(stream, st, *ctl);
}

asio::awaitable<void> run_tls(tcp::socket socket, StatePtr st, std::shared_ptr<ConnControl> ctl) {
  ctl->started = true;
  if (ctl->stop_requested) co_return;
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *st->options.tls);
  CloserReset reset{*ctl};
  ctl->close_socket = [&stream] { beast::get_lowest_layer(stream).close(); };
  beast::get_lowest_layer(stream).expires_after(st->options.read_timeout);
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple(use_awaitable));
  beast::get_lowest_layer(stream).expires_never();
  if (!ec) co_await serve_requests(stream, st, *ctl);
}

void spawn_connection(const StatePtr& st, tcp::socket socket) {
  // Replies go out as head and body writes; without this the body of a small
  // streamed reply waits for the client's delayed ACK (about 40 ms).
  error_code nodelay_ignored;
  socket.set_option(tcp::no_delay(true), nodelay_ignored);
  auto ctl = std::make_shared<ConnControl>();
  ctl->strand = socket.get_executor();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(st->mu);
    if (st->stopping) return;
    id = st->next_id++;
    st->conns.emplace(id, ctl);
    ++st->running;
  }
  auto done = [st, id, ctl](std::exception_ptr) {
    {
      std::lock_guard lock(st->mu);
      st->conns.erase(id);
    }
    st->task_ended();
  };
  auto slot = ctl->cancel.slot();
  if (st->options.tls) {
    asio::co_spawn(ctl->strand, run_tls(std::move(socket), st, ctl), asio::bind_cancellation_slot(slot, done));
  } else {
    asio::co_spawn(ctl->strand, run_plain(std::move(socket), st, ctl), asio::bind_cancellation_slot(slot, done));
  }
}

asio::awaitable<void> accept_loop(StatePtr st) {
  const auto& loops = st->options.connection_loops;
  std::size_t turn = 0;
  for (;;) {
    // A loop of its own thread needs no strand; each hop through one would
    // cost a round of the scheduler per step.
    const asio::any_io_executor home = loops.empty() ? asio::any_io_executor(asio::make_strand(st->io))
                                                     : asio::any_io_executor(loops[turn++ % loops.size()]->get_executor());
    auto [ec, socket] = co_await st->acceptor.async_accept(home, as_tuple(use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !st->acceptor.is_open()) co_return;
      continue;  // e.g. too many open files: keep serving the live connections
    }
    spawn_connection(st, std::move(socket));
  }
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return state_->port; }

Result<std::unique_ptr<HttpServer>> HttpServer::start(asio::io_context& io, HttpServerOptions options,
                                                      Router router) {
  error_code ec;
  const auto address = asio::ip::make_address(options.host, ec);
  if (ec) return fail(fill(texts::kBadListenAddress, options.host));
  auto st = std::make_shared<State>(io, std::move(options), std::move(router));
  const tcp::endpoint ep(address, st->options.port);
  auto bind_error = [&](const error_code& e) {
    return fail(fill(texts::kBindFailed, st->options.host, st->options.port, os_error_text(e)));
  };
  if (st->acceptor.open(ep.protocol(), ec); ec) return bind_error(ec);
  if (st->acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return bind_error(ec);
  if (st->acceptor.bind(ep, ec); ec) return bind_error(ec);
  if (st->acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return bind_error(ec);
  st->port = st->acceptor.local_endpoint(ec).port();
  {
    std::lock_guard lock(st->mu);
    ++st->running;
  }
  asio::co_spawn(st->acceptor.get_executor(), accept_loop(st), [st](std::exception_ptr) { st->task_ended(); });
  return std::unique_ptr<HttpServer>(new HttpServer(st));
}

void HttpServer::stop() {
  if (!state_) return;
  auto st = state_;
  std::vector<std::shared_ptr<ConnControl>> live;
  {
    std::lock_guard lock(st->mu);
    if (st->stopping) return;
    st->stopping = true;
    for (auto& [id, ctl] : st->conns) live.push_back(ctl);
  }
  asio::post(st->acceptor.get_executor(), [st] {
    error_code ignored;
    st->acceptor.close(ignored);
  });
  for (auto& ctl : live) {
    asio::post(ctl->strand, [ctl] {
      if (!ctl->started) {
        ctl->stop_requested = true;
        return;
      }
      ctl->cancel.emit(asio::cancellation_type::terminal);
      if (ctl->close_socket) ctl->close_socket();
    });
  }
  std::unique_lock lock(st->mu);
  // Bounded: a handler stuck outside any cancellable wait must not hang the owner.
  st->cv.wait_for(lock, std::chrono::seconds(10), [&] { return st->running == 0; });
}

}  // namespace pellix::net
