/*
 * Runs an open WebSocket behind a handle that does not show the stream type. The first read()
 * starts one reader coroutine, which turns messages and errors into events and puts them into a
 * bounded channel; Pings and Pongs enter the same channel from a callback. Writes hop to the
 * stream's executor and pass a one-slot lock there. The handle and the running coroutines share
 * ownership of the implementation, so dropping a handle has to abort the connection explicitly.
 */
#include "src/net/ws_connection.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "src/net/detail/ws_wrap.hpp"
#include "src/net/texts.hpp"

namespace pellix::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using asio::as_tuple;
using asio::use_awaitable;

// Lets WsConnection serve plain and TLS streams through one pointer type.
struct WsConnection::Impl {
  virtual ~Impl() = default;
  virtual asio::awaitable<WsEvent> read() = 0;
  virtual asio::awaitable<Status> send_text(std::string text) = 0;
  virtual asio::awaitable<Status> ping(std::string payload) = 0;
  virtual asio::awaitable<Status> close(int code) = 0;
  virtual void abort() = 0;
  virtual asio::any_io_executor executor() const = 0;
};

namespace {

// No event follows one of these kinds: the reader stops after queuing it.
bool is_final(WsEventKind k) { return k == WsEventKind::Close || k == WsEventKind::Ended || k == WsEventKind::Error; }

// Errors that mean the connection is simply gone, reported as Ended instead of Error. A local
// abort() can show up here as operation_aborted; stream_truncated is a TLS peer that left without
// a TLS shutdown.
bool is_plain_end(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || ec == asio::error::operation_aborted ||
         ec == asio::error::connection_reset || ec == beast::errc::not_connected;
}

// Must be owned by a shared_ptr, because its operations call shared_from_this() to stay alive
// while they run.
template <class Stream>
class WsImpl final : public WsConnection::Impl, public std::enable_shared_from_this<WsImpl<Stream>> {
 public:
  // Later initialisers read ws_ and options_, so these two fields must stay declared ahead of the
  // channels.
  WsImpl(websocket::stream<Stream> ws, detail::WsWrapOptions options)
      : ws_(std::move(ws)),
        executor_(ws_.get_executor()),
        options_(std::move(options)),
        events_(ws_.get_executor(), options_.limits.queued_events),
        write_lock_(ws_.get_executor(), 1) {}

  void start() {
    // A longer message makes the read fail, which the consumer sees as an Error event.
    ws_.read_message_max(options_.limits.max_message_bytes);
    websocket::stream_base::timeout t{};
    // The handshake limit also covers the closing handshake, which bounds close().
    t.handshake_timeout = options_.close_timeout;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    beast::get_lowest_layer(ws_).expires_never();
    // Runs inside async_read, in arrival order. Not try_send: Boost 1.81 channels
    // refuse it for a moment after a receive was cancelled. Beyond the queue
    // bound (a consumer that does not read) control events are dropped.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::close) return;  // reported by the read itself
      // Counts control events whose send has not completed. With a limit of 64, a full channel and
      // 64 more waiting, the next Ping or Pong is dropped.
      if (pending_controls_->load() >= options_.limits.queued_events) return;
      WsEvent ev;
      ev.kind = kind == websocket::frame_type::ping ? WsEventKind::Ping : WsEventKind::Pong;
      ev.data.assign(payload.data(), payload.size());
      ++*pending_controls_;
      // The handler holds a share of the counter, not of this object, so it may still run after
      // the object is gone.
      events_.async_send(error_code{}, std::move(ev), [pending = pending_controls_](error_code) { --*pending; });
    });
  }

  asio::awaitable<WsEvent> read() override {
    // A kept event is older than what is in the channel, so it goes first.
    if (auto kept = take_kept()) co_return deliver(std::move(*kept));
    // After the final event the reader has returned and nothing fills the channel; waiting on it
    // would not end.
    if (done_.load()) co_return WsEvent{};
    // Only the first caller sees false, so a single reader exists. The flag is not reset, as two
    // reads at once on a stream are not allowed.
    if (!reading_.exchange(true)) {
      asio::co_spawn(executor_, reader(this->shared_from_this()), [](std::exception_ptr) {});
    }
    auto [ec, ev] = co_await events_.async_receive(as_tuple(use_awaitable));
    // The receive itself was cancelled, so no event was taken and there is nothing to keep.
    if (ec == asio::error::operation_aborted || ec == asio::experimental::error::channel_cancelled) {
      co_return WsEvent{WsEventKind::Cancelled, {}, {}};
    }
    if (ec) co_return WsEvent{};
    // Raced in `||`: when the other branch won while this event was already on
    // its way, the event would be thrown away with this branch. Keep it for the
    // next read() instead.
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) {
      keep(std::move(ev));
      co_return WsEvent{WsEventKind::Cancelled, {}, {}};
    }
    co_return deliver(std::move(ev));
  }

  // The work runs on the stream's executor whatever executor the caller uses, so stream and write
  // lock are touched only there. The text moves into that coroutine and lives until the write
  // ends.
  asio::awaitable<Status> send_text(std::string text) override {
    co_return co_await asio::co_spawn(ws_.get_executor(), do_send(this->shared_from_this(), std::move(text)),
                                      use_awaitable);
  }

  asio::awaitable<Status> ping(std::string payload) override {
    co_return co_await asio::co_spawn(ws_.get_executor(), do_ping(this->shared_from_this(), std::move(payload)),
                                      use_awaitable);
  }

  asio::awaitable<Status> close(int code) override {
    co_return co_await asio::co_spawn(ws_.get_executor(), do_close(this->shared_from_this(), code), use_awaitable);
  }

  void abort() override {
    // Posted because a socket must not be used from two threads at once. The captured share keeps
    // the object alive until the handler has run, even when the handle's destructor made the call.
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(self->ws_).close();
    });
  }

  asio::any_io_executor executor() const override { return executor_; }

 private:
  using Self = std::shared_ptr<WsImpl>;

  // The unnamed parameter keeps the object alive as long as this coroutine exists.
  asio::awaitable<void> reader(Self) {
    beast::flat_buffer buffer;
    for (;;) {
      // The event has its own copy of the data, so the buffer can be reused for the next message.
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, as_tuple(use_awaitable));
      WsEvent ev;
      if (ec == websocket::error::closed) {
        ev.kind = WsEventKind::Close;
        // A Close frame without a code leaves close_code empty; a frame with code 1000 sets it to
        // 1000.
        if (ws_.reason().code != websocket::close_code::none) ev.close_code = static_cast<int>(ws_.reason().code);
      } else if (ec && is_plain_end(ec)) {
        ev.kind = WsEventKind::Ended;
      } else if (ec) {
        ev.kind = WsEventKind::Error;
        ev.data = ec.message();
      } else {
        ev.kind = ws_.got_text() ? WsEventKind::Text : WsEventKind::Binary;
        ev.data = beast::buffers_to_string(buffer.data());
      }
      const bool last = is_final(ev.kind);
      // Waits while the channel is full, so a slow consumer stops further reading from the socket
      // instead of growing memory.
      auto [send_ec] = co_await events_.async_send(error_code{}, std::move(ev), as_tuple(use_awaitable));
      if (last || send_ec) co_return;
    }
  }

  // One write at a time: Beast allows a single outstanding write per stream.
  asio::awaitable<void> lock() { co_await write_lock_.async_send(error_code{}, as_tuple(use_awaitable)); }
  // The channel has one slot: a value in it means locked. A second lock() waits in its send until
  // this takes the value out.
  void unlock() { write_lock_.try_receive([](error_code) {}); }

  // Marks the end when the final event is handed out, not when it is queued, so the events before
  // it can still be read.
  WsEvent deliver(WsEvent ev) {
    if (is_final(ev.kind)) done_ = true;
    return ev;
  }
  // Added at the front, so it comes out ahead of anything kept before.
  void keep(WsEvent ev) {
    std::lock_guard lock(kept_mu_);
    kept_.push_front(std::move(ev));
  }
  std::optional<WsEvent> take_kept() {
    std::lock_guard lock(kept_mu_);
    if (kept_.empty()) return std::nullopt;
    WsEvent ev = std::move(kept_.front());
    kept_.pop_front();
    return ev;
  }

  static Status to_status(const error_code& ec) {
    if (!ec) return {};
    if (ec == websocket::error::closed) return fail(std::string(texts::kWsClosed));
    return fail(ec.message());
  }

  asio::awaitable<Status> do_send(Self, std::string text) {
    co_await lock();
    // The text flag is state of the stream, so it is set while the lock is held.
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), as_tuple(use_awaitable));
    unlock();
    co_return to_status(ec);
  }

  asio::awaitable<Status> do_ping(Self, std::string payload) {
    co_await lock();
    // A 200-byte payload goes out as its first 125 bytes; ping_data cannot hold more.
    if (payload.size() > 125) payload.resize(125);  // control frame limit
    auto [ec] = co_await ws_.async_ping(websocket::ping_data(payload.c_str(), payload.size()), as_tuple(use_awaitable));
    unlock();
    co_return to_status(ec);
  }

  asio::awaitable<Status> do_close(Self, int code) {
    co_await lock();
    // Tested after taking the lock, since the connection may have closed during the wait. Closing
    // it again then counts as success.
    if (!ws_.is_open()) {
      unlock();
      co_return Status{};
    }
    // Holds the lock until the closing handshake ends, so writers that come later wait and then
    // get an error.
    auto [ec] = co_await ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                                         as_tuple(use_awaitable));
    unlock();
    co_return to_status(ec);
  }

  websocket::stream<Stream> ws_;
  asio::any_io_executor executor_;
  detail::WsWrapOptions options_;
  // The concurrent kind, because read() may run on another thread than the reader that fills it.
  asio::experimental::concurrent_channel<void(error_code, WsEvent)> events_;
  // The plain kind is enough: only coroutines on the stream's executor use it.
  asio::experimental::channel<void(error_code)> write_lock_;
  std::atomic<bool> done_{false};
  std::atomic<bool> reading_{false};
  // Guards kept_, which read() touches from the caller's executor.
  std::mutex kept_mu_;
  std::deque<WsEvent> kept_;
  std::shared_ptr<std::atomic<std::size_t>> pending_controls_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The shared_ptr must exist before the object is used; start() then sets limits and callback ahead
// of the first read.
template <class Stream>
WsConnection wrap(websocket::stream<Stream> ws, detail::WsWrapOptions options) {
  auto impl = std::make_shared<WsImpl<Stream>>(std::move(ws), std::move(options));
  impl->start();
  return WsConnection(std::move(impl));
}

}  // namespace

namespace detail {
WsConnection wrap_ws(PlainWsStream ws, WsWrapOptions options) { return wrap(std::move(ws), std::move(options)); }
WsConnection wrap_ws(TlsWsStream ws, WsWrapOptions options) { return wrap(std::move(ws), std::move(options)); }
}  // namespace detail

WsConnection::WsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&& other) noexcept {
  if (this != &other) {
    // Resetting the pointer alone might not close the old connection, because its reader holds a
    // share too.
    if (impl_) impl_->abort();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
WsConnection::~WsConnection() {
  // A moved-from handle has no implementation left, so its destructor does nothing.
  if (impl_) impl_->abort();
}

asio::awaitable<WsEvent> WsConnection::read() {
  // Without an implementation, reading gives a default event, whose kind is Ended.
  if (!impl_) co_return WsEvent{};
  co_return co_await impl_->read();
}
asio::awaitable<Status> WsConnection::send_text(std::string text) {
  if (!impl_) co_return fail(std::string(texts::kWsNotOpen));
  co_return co_await impl_->send_text(std::move(text));
}
asio::awaitable<Status> WsConnection::ping(std::string payload) {
  if (!impl_) co_return fail(std::string(texts::kWsNotOpen));
  co_return co_await impl_->ping(std::move(payload));
}
asio::awaitable<Status> WsConnection::close(int code) {
  // With nothing to close, closing succeeds, whereas send_text() and ping() fail in the same
  // state.
  if (!impl_) co_return Status{};
  co_return co_await impl_->close(code);
}
void WsConnection::abort() {
  if (impl_) impl_->abort();
}
// A moved-from handle returns an empty executor, which must not be used to run work.
asio::any_io_executor WsConnection::executor() const { return impl_ ? impl_->executor() : asio::any_io_executor{}; }

}  // namespace pellix::net
