// FakeOrigin: a scripted HTTP(S) server on 127.0.0.1 (port 0) that records
// every request. Handlers may be added at any time, also while it serves.
// Thread-safety: every member may be called from any thread.
// Lifetime: the destructor stops the server and its threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/net/http_server.hpp"
#include "src/net/io_threads.hpp"
#include "src/net/router.hpp"
#include "tests/support/recorder.hpp"

namespace pellix::testing {

struct RecordedRequest {
  SteadyTime at;
  std::string method;
  std::string target;  // path and query
  std::string path;
  net::HttpHeaders headers;
  std::string body;
};

struct FakeReply {
  int status = 200;
  net::HttpHeaders headers;
  std::string body;                      // sent whole when `chunks` is empty
  std::vector<std::string> chunks;       // else streamed one by one (chunked encoding)
  std::chrono::milliseconds delay{0};    // before the head: lets client time limits fire
  std::chrono::milliseconds chunk_gap{0};  // between chunks
};

using FakeHandler = std::function<FakeReply(const net::ServerRequest&)>;

struct FakeServerOptions {
  bool tls = false;
  bool self_signed = false;  // with tls: a certificate no test CA signed
  unsigned threads = 2;
  std::size_t body_limit = 2u << 20;
  std::uint16_t port = 0;  // 0: a free one; a fixed port lets a restarted server take its place
};

class FakeOrigin {
 public:
  explicit FakeOrigin(FakeServerOptions options = {});
  virtual ~FakeOrigin();
  FakeOrigin(const FakeOrigin&) = delete;
  FakeOrigin& operator=(const FakeOrigin&) = delete;

  // pattern as for net::Router ("/exact" or "/prefix/{*rest}"); any method.
  // Unmatched paths answer 404. Requests are recorded before the handler runs.
  void on(std::string pattern, FakeHandler handler);
  // A coroutine handler with full control of the reply.
  void on_raw(std::string pattern, net::RouteHandler handler);

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:<port>" or "https://..."
  std::string host_port() const;

  std::vector<RecordedRequest> requests() const { return requests_.all(); }
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const { return requests_.wait_for(n, limit); }
  const Recorder<RecordedRequest>& request_log() const { return requests_; }

  void stop();

 protected:
  FakeOrigin(FakeServerOptions options, net::WsUpgradeHandler websocket);
  net::IoThreads& threads() { return *threads_; }
  void record_request(const net::ServerRequest& req);

 private:
  void start(net::WsUpgradeHandler websocket);
  boost::asio::awaitable<void> dispatch(const net::ServerRequest& req, net::HttpResponder& out);

  FakeServerOptions options_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::unique_ptr<net::IoThreads> threads_;
  std::unique_ptr<net::HttpServer> server_;
  mutable std::mutex mu_;
  net::Router routes_;
  Recorder<RecordedRequest> requests_;
};

// Sends a FakeReply through a responder (delay, head, body or chunks).
boost::asio::awaitable<void> send_fake_reply(FakeReply reply, net::HttpResponder& out);

}  // namespace pellix::testing
