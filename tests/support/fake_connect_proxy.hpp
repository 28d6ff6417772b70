// A recording HTTP proxy on 127.0.0.1 (port 0): it takes CONNECT requests to
// 127.0.0.1 only, records each request line and tunnels the bytes both ways.
// Any other request, or another host, is answered 403 and recorded too.
// Thread-safety: every member may be called from any thread.
// Lifetime: the destructor closes the listener and every tunnel.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recorder.hpp"

namespace pellix::testing {

class FakeConnectProxy {
 public:
  FakeConnectProxy();
  ~FakeConnectProxy();
  FakeConnectProxy(const FakeConnectProxy&) = delete;
  FakeConnectProxy& operator=(const FakeConnectProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  // Request lines as received, e.g. "CONNECT 127.0.0.1:4431 HTTP/1.1".
  const Recorder<std::string>& requests() const { return requests_; }

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_fds_;
  std::vector<std::thread> tunnels_;
  Recorder<std::string> requests_;
};

}  // namespace pellix::testing
