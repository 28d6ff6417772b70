// LinkSocket on the net library's WebSocket client.
#include <optional>

#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "src/net/ws_client.hpp"
#include "src/node/cloud/link_socket.hpp"

namespace pellix::node {

namespace asio = boost::asio;

namespace {

LinkEvent to_link_event(net::WsEvent ev) {
  LinkEvent out;
  out.data = std::move(ev.data);
  switch (ev.kind) {
    case net::WsEventKind::Text: out.kind = LinkEvent::Kind::Text; break;
    case net::WsEventKind::Binary: out.kind = LinkEvent::Kind::Binary; break;
    case net::WsEventKind::Ping: out.kind = LinkEvent::Kind::Ping; break;
    case net::WsEventKind::Pong: out.kind = LinkEvent::Kind::Pong; break;
    case net::WsEventKind::Close: out.kind = LinkEvent::Kind::Close; break;
    case net::WsEventKind::Ended: out.kind = LinkEvent::Kind::Ended; break;
    case net::WsEventKind::Error: out.kind = LinkEvent::Kind::Error; break;
    case net::WsEventKind::Cancelled: out.kind = LinkEvent::Kind::TimedOut; break;
  }
  if (out.kind == LinkEvent::Kind::Close && ev.close_code) out.close_code = static_cast<std::uint16_t>(*ev.close_code);
  if (out.kind != LinkEvent::Kind::Text && out.kind != LinkEvent::Kind::Error) out.data.clear();
  return out;
}

class WsLinkSocket final : public LinkSocket {
 public:
  WsLinkSocket(asio::any_io_executor ex, LinkSocketOptions options) : ex_(std::move(ex)), opt_(std::move(options)) {}

  asio::awaitable<LinkConnectOutcome> connect(std::string url) override {
    if (auto parsed = net::parse_ws_url(url); !parsed.ok()) {
      co_return LinkConnectOutcome{LinkConnectOutcome::Kind::BadUrl, parsed.error()};
    }
    net::WsConnectOptions o;
    o.timings = {opt_.connect_timeout, opt_.connect_timeout, opt_.connect_timeout};
    o.ca_file = opt_.ca_file;
    auto conn = co_await net::ws_connect(ex_, std::move(url), std::move(o));
    if (!conn.ok()) co_return LinkConnectOutcome{LinkConnectOutcome::Kind::Failed, conn.error()};
    conn_ = std::make_shared<net::WsConnection>(std::move(conn).value());
    co_return LinkConnectOutcome{LinkConnectOutcome::Kind::Connected, {}};
  }

  asio::awaitable<Status> send_text(std::string text) override {
    Status s = co_await conn_->send_text(std::move(text));
    co_return s;
  }

  asio::awaitable<Status> send_ping() override {
    Status s = co_await conn_->ping();
    co_return s;
  }

  asio::awaitable<LinkEvent> read(std::optional<std::chrono::milliseconds> limit) override {
    if (!conn_) co_return LinkEvent{};
    if (!limit) co_return to_link_event(co_await conn_->read());
    // The limit drops the connection rather than cancelling the read, so no
    // receive is ever abandoned half-way.
    auto fired = std::make_shared<bool>(false);
    asio::steady_timer timer(ex_, *limit);
    timer.async_wait([fired, weak = std::weak_ptr<net::WsConnection>(conn_)](boost::system::error_code ec) {
      if (ec) return;
      *fired = true;
      if (auto conn = weak.lock()) conn->abort();
    });
    LinkEvent ev = to_link_event(co_await conn_->read());
    timer.cancel();
    if (*fired) co_return LinkEvent{LinkEvent::Kind::TimedOut, {}, std::nullopt};
    co_return ev;
  }

  asio::awaitable<void> close(std::chrono::milliseconds limit) override {
    if (!conn_ || closed_) co_return;
    closed_ = true;
    asio::steady_timer timer(ex_, limit);
    timer.async_wait([weak = std::weak_ptr<net::WsConnection>(conn_)](boost::system::error_code ec) {
      if (auto conn = weak.lock(); conn && !ec) conn->abort();
    });
    (void)co_await conn_->close();
    timer.cancel();
    conn_->abort();
  }

  asio::any_io_executor executor() override { return ex_; }

 private:
  asio::any_io_executor ex_;
  LinkSocketOptions opt_;
  std::shared_ptr<net::WsConnection> conn_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<LinkSocket> make_link_socket(asio::any_io_executor ex, LinkSocketOptions options) {
  return std::make_unique<WsLinkSocket>(std::move(ex), std::move(options));
}

}  // namespace pellix::node
