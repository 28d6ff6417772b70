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
    o.limits.max_message_bytes = opt_.max_message_bytes;
    auto conn = co_await net::ws_connect(ex_, std::move(url), std::move(o));
    if (!conn.ok()) co_return LinkConnectOutcome{LinkConnectOutcome::Kind::Failed, conn.error()};
    conn_ = std::make_shared<net::WsConnection>(std::move(conn).value());
    co_return LinkConnectOutcome{LinkConnectOutcome::Kind::Connected, {}};
  }

  asio::awaitable<Status> send_text(std::string text) override {
    auto guard = drop_after(opt_.send_timeout);
    Status s = co_await conn_->send_text(std::move(text));
    guard->cancel();
    co_return s;
  }

  asio::awaitable<Status> send_ping() override {
    auto guard = drop_after(opt_.send_timeout);
    Status s = co_await conn_->ping();
    guard->cancel();
    co_return s;
  }

  asio::awaitable<LinkEvent> read(std::optional<std::chrono::milliseconds> limit) override {
    if (!conn_) co_return LinkEvent{};
    if (!limit) co_return to_link_event(co_await conn_->read());
    auto guard = drop_after(*limit);
    LinkEvent ev = to_link_event(co_await conn_->read());
    guard->cancel();
    if (guard->fired) co_return LinkEvent{LinkEvent::Kind::TimedOut, {}, std::nullopt};
    co_return ev;
  }

  asio::awaitable<void> close(std::chrono::milliseconds limit) override {
    if (!conn_ || closed_) co_return;
    closed_ = true;
    auto guard = drop_after(limit);
    (void)co_await conn_->close();
    guard->cancel();
    conn_->abort();
  }

  asio::any_io_executor executor() override { return ex_; }

 private:
  // Drops the connection when the limit passes first. Limits abort rather
  // than cancel, so no receive or write is ever abandoned half-way.
  struct Guard {
    explicit Guard(asio::any_io_executor ex) : timer(std::move(ex)) {}
    asio::steady_timer timer;
    bool fired = false;
    void cancel() { timer.cancel(); }
  };
  std::shared_ptr<Guard> drop_after(std::chrono::milliseconds limit) {
    auto g = std::make_shared<Guard>(ex_);
    g->timer.expires_after(limit);
    g->timer.async_wait([g_weak = std::weak_ptr<Guard>(g), weak = std::weak_ptr<net::WsConnection>(conn_)](
                            boost::system::error_code ec) {
      if (ec) return;
      if (auto g = g_weak.lock()) g->fired = true;
      if (auto conn = weak.lock()) conn->abort();
    });
    return g;
  }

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
