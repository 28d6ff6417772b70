// FakeAgentServer: the agent-session server for tests. HTTP (as FakeOrigin) and
// WebSocket on one port of 127.0.0.1, optionally over TLS. Every upgrade
// request, whatever its path, becomes the current WebSocket connection.
// Inbound frames are answered by a script; frames can be pushed, the
// connection closed or dropped at any time; all traffic is recorded.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_origin.hpp"

namespace pellix::testing {

struct WsRecord {
  enum class Dir { In, Out };
  enum class Kind { Open, Text, Binary, Ping, Pong, Close, End };
  SteadyTime at;
  Dir dir = Dir::In;
  Kind kind = Kind::Text;
  std::string data;  // frame text, ping payload; for Open the request target
  std::optional<int> close_code;
  int connection = 0;  // 1 for the first connection, 2 for the next...
};

// Gets each inbound text frame; the returned frames are sent back in order.
using WsScript = std::function<std::vector<std::string>(const std::string& text)>;

class FakeAgentServer : public FakeOrigin {
 public:
  explicit FakeAgentServer(FakeServerOptions options = {});
  ~FakeAgentServer() override;

  std::string ws_url(std::string_view path = "/node/ws") const;  // ws:// or wss://

  void set_script(WsScript script);
  // Silent: the connection is held but never read (no replies, no automatic
  // Pong). Takes effect for connections opened afterwards.
  void set_silent(bool silent);

  // Actions on the current connection; false when there is none.
  bool push(std::string text);
  bool close(int code = 1000);  // a Close frame
  bool drop();                  // the TCP connection, without a Close frame

  std::vector<WsRecord> ws_records() const { return ws_.all(); }
  const Recorder<WsRecord>& ws_log() const { return ws_; }
  // Inbound text frames so far, in order.
  std::vector<std::string> texts_in() const;
  bool wait_for_texts_in(std::size_t n, std::chrono::milliseconds limit) const;
  bool wait_for_kind(WsRecord::Kind kind, WsRecord::Dir dir, std::chrono::milliseconds limit) const;
  int connections() const;

 private:
  struct Command {
    enum class Op { Send, Close, Drop } op = Op::Send;
    std::string text;
    int code = 1000;
  };
  // Commands wait in a list; the channel only wakes the connection, so a wake-up
  // lost in a race costs nothing: every pass takes all waiting commands.
  struct Outbox {
    explicit Outbox(const boost::asio::any_io_executor& ex) : wake(ex, 1024) {}
    std::mutex mu;
    std::deque<Command> commands;
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
  };

  boost::asio::awaitable<void> serve(net::WsConnection conn, net::ServerRequest req);
  bool command(Command c);
  void record(WsRecord::Dir dir, WsRecord::Kind kind, std::string data, int connection,
              std::optional<int> code = std::nullopt);

  mutable std::mutex mu_;
  WsScript script_;
  bool silent_ = false;
  int connection_count_ = 0;
  std::shared_ptr<Outbox> current_;
  Recorder<WsRecord> ws_;
};

// A TCP listener on 127.0.0.1 that accepts and then never reads or writes:
// for connect, TLS and upgrade time limits.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace pellix::testing
