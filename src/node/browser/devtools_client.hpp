// A DevTools Protocol client over a pair of pipe descriptors (the browser's
// --remote-debugging-pipe: NUL-terminated JSON messages). Commands carry an id
// and may be answered in any order; events go to subscribers. A message over
// the size cap or nested deeper than the depth cap ends the connection (not
// the process); a closed pipe fails every pending command.
//
// Thread-safety: every member from any thread; subscribers run on a reader
// thread of the executor and must not block.
// Lifetime: shared; the reader keeps the client alive until the pipe ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

struct DevToolsLimits {
  std::size_t max_message_bytes = 32u << 20;  // page results are capped at 8 MiB before escaping
  int max_depth = 128;
};

struct DevToolsEvent {
  std::string method;
  std::string session;  // empty for the browser's own events
  Json params;
};

class DevToolsClient : public std::enable_shared_from_this<DevToolsClient> {
 public:
  using Subscriber = std::function<void(const DevToolsEvent&)>;

  // Takes ownership of both descriptors and starts reading.
  static std::shared_ptr<DevToolsClient> start(boost::asio::any_io_executor ex, int read_fd, int write_fd,
                                               DevToolsLimits limits = {});
  ~DevToolsClient();

  // The command's result object, or its error / a closed pipe / the limit as a failure text.
  boost::asio::awaitable<Result<Json>> call(std::string method, Json params, std::string session,
                                            std::chrono::milliseconds limit);
  // Fire and forget (answers are dropped).
  void send(std::string method, Json params, std::string session);

  std::uint64_t subscribe(Subscriber fn);
  void unsubscribe(std::uint64_t token);

  bool closed() const;
  // Why it closed: the closed text or the refused-message text.
  std::string close_reason() const;
  // Ends the connection now; pending commands fail.
  void close();

  DevToolsClient(boost::asio::any_io_executor ex, int read_fd, int write_fd, DevToolsLimits limits);

 private:
  struct Pending;
  boost::asio::awaitable<void> read_loop();
  void dispatch(std::string_view text);
  void end(std::string_view reason);
  void enqueue(std::string text);
  void write_next();

  boost::asio::any_io_executor ex_;
  DevToolsLimits limits_;
  mutable std::mutex mu_;
  boost::asio::posix::stream_descriptor in_;
  boost::asio::posix::stream_descriptor out_;
  bool closed_ = false;
  std::string close_reason_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::uint64_t next_sub_ = 1;
  std::map<std::uint64_t, std::shared_ptr<const Subscriber>> subs_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
};

}  // namespace pellix::node::browser
