/*
 * Puts a scripted route table behind a real HTTP server. The server's own router has only a
 * fallback, which hands each plain request to dispatch(); that records it and looks the handler up
 * in a second, mutex-guarded table, so routes can change after the server has started. Upgrade
 * requests go to the WebSocket handler instead, if a derived class passed one.
 */
#include "tests/support/fake_origin.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "tests/support/test_pki.hpp"

namespace pellix::testing {

namespace asio = boost::asio;

namespace {
asio::awaitable<void> pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  // as_tuple makes a cancelled wait return normally, so the caller carries on instead of getting
  // an exception.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}
}  // namespace

asio::awaitable<void> send_fake_reply(FakeReply reply, net::HttpResponder& out) {
  co_await pause(reply.delay);
  if (reply.chunks.empty()) {
    (void)co_await out.send(reply.status, std::move(reply.headers), std::move(reply.body));
    co_return;
  }
  if (!(co_await out.start(reply.status, std::move(reply.headers))).ok()) co_return;
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    // No gap before the first chunk: three chunks with a gap of 50 ms take about 100 ms.
    if (i > 0) co_await pause(reply.chunk_gap);
    if (!(co_await out.write(reply.chunks[i])).ok()) co_return;
  }
  (void)co_await out.finish();
}

FakeOrigin::FakeOrigin(FakeServerOptions options) : options_(options) { start(nullptr); }

FakeOrigin::FakeOrigin(FakeServerOptions options, net::WsUpgradeHandler websocket) : options_(options) {
  start(std::move(websocket));
}

FakeOrigin::~FakeOrigin() { stop(); }

void FakeOrigin::start(net::WsUpgradeHandler websocket) {
  threads_ = std::make_unique<net::IoThreads>(options_.threads);
  net::HttpServerOptions so;
  so.body_limit = options_.body_limit;
  so.port = options_.port;
  so.websocket = std::move(websocket);
  if (options_.tls) {
    // Kept in a member because the options carry only a raw pointer to it.
    tls_ = make_server_tls_context(options_.self_signed);
    so.tls = tls_.get();
  }
  net::Router router;
  router.set_fallback([this](const net::ServerRequest& req, net::HttpResponder& out) { return dispatch(req, out); });
  auto server = net::HttpServer::start(threads_->io(), std::move(so), std::move(router));
  if (!server.ok()) throw std::runtime_error("fake origin: " + server.error());
  server_ = std::move(server).value();
}

void FakeOrigin::stop() {
  // The server stops while its threads still run. Neither pointer is reset, so a second call, as
  // from a derived destructor and then this class's, repeats both stops.
  if (server_) server_->stop();
  if (threads_) threads_->stop();
}

void FakeOrigin::on(std::string pattern, FakeHandler handler) {
  on_raw(std::move(pattern),
         [handler = std::move(handler)](const net::ServerRequest& req, net::HttpResponder& out) -> asio::awaitable<void> {
           // The handler runs before the reply's delay, since the delay is part of what it
           // returns.
           co_await send_fake_reply(handler(req), out);
         });
}

void FakeOrigin::on_raw(std::string pattern, net::RouteHandler handler) {
  std::lock_guard lock(mu_);
  routes_.add(std::move(pattern), {}, std::move(handler));
}

std::uint16_t FakeOrigin::port() const { return server_->port(); }

std::string FakeOrigin::host_port() const { return "127.0.0.1:" + std::to_string(port()); }

std::string FakeOrigin::url() const { return (options_.tls ? "https://" : "http://") + host_port(); }

void FakeOrigin::record_request(const net::ServerRequest& req) {
  requests_.add(RecordedRequest{std::chrono::steady_clock::now(), req.method, req.target, req.path, req.headers,
                                req.body});
}

asio::awaitable<void> FakeOrigin::dispatch(const net::ServerRequest& req, net::HttpResponder& out) {
  record_request(req);
  net::RouteHandler handler;
  // A copy, because the matched rest of the path has to be set and req is const.
  net::ServerRequest routed = req;
  {
    std::lock_guard lock(mu_);
    auto m = routes_.match(req.method, req.path);
    if (m.handler) {
      // Copied under the lock, so routes added later cannot disturb it and mu_ is free while the
      // handler runs. The copy lives in this coroutine's frame, which keeps a lambda's captures
      // alive until the reply is done.
      handler = *m.handler;
      routed.rest = m.rest;
    }
  }
  if (!handler) {
    (void)co_await out.send(404, {}, {});
    co_return;
  }
  co_await handler(routed, out);
}

}  // namespace pellix::testing
