// The link session's view of its WebSocket: connect, send text or a protocol
// Ping, read the next event (control frames included, so that every inbound
// message counts as a sign of life), close. The production implementation sits
// on the net library's WebSocket client in one translation unit.
//
// Thread-safety: one owner coroutine for writes and one for reads, both on the
// socket's strand; at most one read and one write outstanding.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "src/base/result.hpp"

namespace pellix::node {

struct LinkEvent {
  enum class Kind { Text, Binary, Ping, Pong, Close, Ended, Error, TimedOut };
  Kind kind = Kind::Ended;
  std::string data;  // the text of a Text message, or the client's error text
  std::optional<std::uint16_t> close_code;
};

struct LinkConnectOutcome {
  enum class Kind { Connected, BadUrl, Failed };
  Kind kind = Kind::Failed;
  std::string error;  // the client's text
};

// The largest task the node takes is an fs_write of 20 MiB as base64
// (27,962,028 bytes); the rest of its frame gets a mebibyte. Larger messages
// end the connection.
inline constexpr std::size_t kLinkMaxMessageBytes = 4 * ((20971520 + 2) / 3) + (1u << 20);

struct LinkSocketOptions {
  std::chrono::milliseconds connect_timeout{20000};
  // A send that a peer does not take within this drops the connection, so a
  // stalled peer cannot hold the session (and its half-open check) forever.
  std::chrono::milliseconds send_timeout{60000};
  std::string ca_file;  // PEM of the CAs to trust instead of the system store (tests)
  std::size_t max_message_bytes = kLinkMaxMessageBytes;
};

class LinkSocket {
 public:
  virtual ~LinkSocket() = default;
  virtual boost::asio::awaitable<LinkConnectOutcome> connect(std::string url) = 0;
  virtual boost::asio::awaitable<Status> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<Status> send_ping() = 0;
  // No limit reads until the next event; with one, TimedOut after it.
  virtual boost::asio::awaitable<LinkEvent> read(std::optional<std::chrono::milliseconds> limit) = 0;
  // Closing handshake bounded by `limit`, then the transport is shut; a pending
  // read ends. Idempotent.
  virtual boost::asio::awaitable<void> close(std::chrono::milliseconds limit) = 0;
  virtual boost::asio::any_io_executor executor() = 0;
};

std::unique_ptr<LinkSocket> make_link_socket(boost::asio::any_io_executor ex, LinkSocketOptions options);

}  // namespace pellix::node
