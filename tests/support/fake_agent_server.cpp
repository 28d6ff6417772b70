/*
 * Runs each accepted WebSocket as one coroutine, which in turn drains a queue of commands and
 * waits for a frame from the peer or a wake-up. Threads that push, close or drop do not touch the
 * connection: they append to the queue of the newest connection and signal its channel, and the
 * coroutine acts on it. The server's mutex covers the script, the silent flag, the counter and the
 * pointer to the current queue, while each queue has a mutex of its own. The silent listener at
 * the end is separate, with its own io_context and thread.
 */
#include "tests/support/fake_agent_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>
#include <utility>
#include <variant>

namespace pellix::testing {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

FakeAgentServer::FakeAgentServer(FakeServerOptions options)
    : FakeOrigin(options, [this](net::WsConnection conn, net::ServerRequest req) {
        return serve(std::move(conn), std::move(req));
      }) {}

// Stops here and not only in the base destructor: serve() uses mu_, ws_ and current_, which are
// destroyed before the base destructor runs.
FakeAgentServer::~FakeAgentServer() { stop(); }

std::string FakeAgentServer::ws_url(std::string_view path) const {
  return std::string(url().starts_with("https") ? "wss://" : "ws://") + host_port() + std::string(path);
}

void FakeAgentServer::set_script(WsScript script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

void FakeAgentServer::set_silent(bool silent) {
  std::lock_guard lock(mu_);
  silent_ = silent;
}

// Queues a command for the newest connection. True means queued, not sent. The shared_ptr copy
// keeps the queue alive if serve() ends meanwhile, and the two mutexes are never held together.
bool FakeAgentServer::command(Command c) {
  std::shared_ptr<Outbox> box;
  {
    std::lock_guard lock(mu_);
    box = current_;
  }
  if (!box) return false;
  {
    std::lock_guard lock(box->mu);
    box->commands.push_back(std::move(c));
  }
  // Not try_send: Boost 1.81 channels refuse it for a moment after a receive was cancelled.
  box->wake.async_send(error_code{}, [](error_code) {});
  return true;
}

bool FakeAgentServer::push(std::string text) { return command({Command::Op::Send, std::move(text)}); }
bool FakeAgentServer::close(int code) { return command({Command::Op::Close, {}, code}); }
bool FakeAgentServer::drop() { return command({Command::Op::Drop}); }

int FakeAgentServer::connections() const {
  std::lock_guard lock(mu_);
  return connection_count_;
}

std::vector<std::string> FakeAgentServer::texts_in() const {
  std::vector<std::string> out;
  for (const auto& r : ws_.all()) {
    if (r.dir == WsRecord::Dir::In && r.kind == WsRecord::Kind::Text) out.push_back(r.data);
  }
  return out;
}

bool FakeAgentServer::wait_for_texts_in(std::size_t n, std::chrono::milliseconds limit) const {
  // One fixed deadline for the whole wait, so records of other kinds, such as pings, wake the loop
  // without extending the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (texts_in().size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes on every new record; the count is checked again above.
    ws_.wait_for(ws_.size() + 1, left);
  }
  return true;
}

bool FakeAgentServer::wait_for_kind(WsRecord::Kind kind, WsRecord::Dir dir, std::chrono::milliseconds limit) const {
  return ws_.wait_until([&](const WsRecord& r) { return r.kind == kind && r.dir == dir; }, limit);
}

void FakeAgentServer::record(WsRecord::Dir dir, WsRecord::Kind kind, std::string data, int connection,
                             std::optional<int> code) {
  ws_.add(WsRecord{std::chrono::steady_clock::now(), dir, kind, std::move(data), code, connection});
}

asio::awaitable<void> FakeAgentServer::serve(net::WsConnection conn, net::ServerRequest req) {
  auto box = std::make_shared<Outbox>(conn.executor());
  int id = 0;
  bool silent = false;
  {
    std::lock_guard lock(mu_);
    id = ++connection_count_;
    // Read once per connection, so a later set_silent() leaves this one as it is.
    silent = silent_;
    // A newer connection takes over as the target of commands; an older one goes on being served
    // but gets no new ones.
    current_ = box;
  }
  record_request(req);  // the upgrade request, with its headers
  record(WsRecord::Dir::In, WsRecord::Kind::Open, req.target, id);
  using Kind = WsRecord::Kind;
  using Dir = WsRecord::Dir;

  auto send = [&](std::string text) -> asio::awaitable<bool> {
    // Recorded before the send, so the entry is in the log by the time the peer can react to the
    // frame. A send that fails is therefore logged too.
    record(Dir::Out, Kind::Text, text, id);
    co_return (co_await conn.send_text(std::move(text))).ok();
  };
  // Swaps the whole list out under the lock, so the lock is not held across a co_await and new
  // commands can queue up while these run.
  auto take_commands = [&] {
    std::lock_guard lock(box->mu);
    return std::exchange(box->commands, {});
  };

  for (bool open = true; open;) {
    for (auto& cmd : take_commands()) {
      // Commands queued behind a Close or Drop are discarded: of Send, Close, Send, the last is
      // never sent.
      if (!open) break;
      switch (cmd.op) {
        case Command::Op::Send:
          open = co_await send(std::move(cmd.text));
          break;
        case Command::Op::Close:
          record(Dir::Out, Kind::Close, {}, id, cmd.code);
          (void)co_await conn.close(cmd.code);
          open = false;
          break;
        case Command::Op::Drop:
          record(Dir::Out, Kind::End, {}, id);
          conn.abort();
          open = false;
          break;
      }
    }
    if (!open) break;
    // Index 0 holds a frame event, index 1 a wake-up with its error code.
    std::variant<net::WsEvent, std::tuple<error_code>> next;
    if (silent) {
      // Without a read no frame is taken in, yet push, close and drop still work through the
      // channel.
      next = co_await box->wake.async_receive(asio::as_tuple(asio::use_awaitable));
    } else {
      // Whichever finishes first cancels the other. as_tuple turns a channel error into a value,
      // so it ends the wait as a result and not as an exception.
      next = co_await (conn.read() || box->wake.async_receive(asio::as_tuple(asio::use_awaitable)));
    }
    if (next.index() == 1) {
      if (std::get<0>(std::get<1>(next))) break;  // cancelled: the server stops
      continue;
    }
    net::WsEvent ev = std::get<0>(std::move(next));
    switch (ev.kind) {
      case net::WsEventKind::Text: {
        record(Dir::In, Kind::Text, ev.data, id);
        WsScript script;
        {
          std::lock_guard lock(mu_);
          // Copied so the script runs without mu_ held; it may then call set_script() or push()
          // itself without deadlock. A replaced script applies from the next frame.
          script = script_;
        }
        if (script) {
          for (auto& reply : script(ev.data)) {
            if (!(co_await send(std::move(reply)))) open = false;
          }
        }
        break;
      }
      case net::WsEventKind::Binary:
        record(Dir::In, Kind::Binary, ev.data, id);
        break;
      case net::WsEventKind::Ping:
        record(Dir::In, Kind::Ping, ev.data, id);
        break;
      case net::WsEventKind::Pong:
        record(Dir::In, Kind::Pong, ev.data, id);
        break;
      case net::WsEventKind::Close:
        record(Dir::In, Kind::Close, {}, id, ev.close_code);
        open = false;
        break;
      // A cancelled read is not traffic: nothing is recorded and the loop goes round again.
      case net::WsEventKind::Cancelled:
        break;
      case net::WsEventKind::Ended:
      case net::WsEventKind::Error:
        record(Dir::In, Kind::End, ev.data, id);
        open = false;
        break;
    }
  }
  std::lock_guard lock(mu_);
  // Clears the pointer only if it is still this connection's. If connection 2 opened before
  // connection 1 ended, commands must keep going to 2.
  if (current_ == box) current_.reset();
}

struct SilentListener::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  // Keeps accepted sockets open; destroying one would close it and the client would see an end
  // instead of silence.
  std::vector<asio::ip::tcp::socket> held;
  std::thread thread;

  void accept_next() {
    acceptor.async_accept([this](error_code ec, asio::ip::tcp::socket s) {
      if (ec) return;
      held.push_back(std::move(s));
      accept_next();
    });
  }
};

SilentListener::SilentListener() : impl_(std::make_unique<Impl>()) {
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Must come before the thread starts: run() returns at once when the io_context has no work.
  impl_->accept_next();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// The close is posted so that acceptor and sockets are touched only on the io thread while it
// runs. With the pending accept aborted no work is left, run() returns and the join completes.
SilentListener::~SilentListener() {
  asio::post(impl_->io, [this] {
    error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->held.clear();
  });
  impl_->thread.join();
}

}  // namespace pellix::testing
