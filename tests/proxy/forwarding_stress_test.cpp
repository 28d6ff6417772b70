// Many streams and calls at once through the real loopback server (also run
// under the sanitizer and ThreadSanitizer builds): every reply is the origin's
// bytes, pooled connections never mix two replies, and the server does not
// grow a thread per open stream.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "src/net/http_client.hpp"
#include "src/proxy/forwarding.hpp"
#include "src/proxy/loopback_server.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/recorder.hpp"

namespace pellix::proxy {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeOrigin;
using testing::FakeReply;

constexpr int kStreams = 32;
constexpr int kCallers = 8;
constexpr int kEvents = 20;
constexpr auto kEventGap = 5ms;

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

std::string event(const std::string& id, int i) { return "data: " + id + "-" + std::to_string(i) + "\n\n"; }

net::HttpHeaders event_stream_head() { return {{"Content-Type", "text/event-stream"}}; }

// Streams kEvents events named after the request's query, one per gap.
asio::awaitable<void> stream_events(const net::ServerRequest& req, net::HttpResponder& out) {
  if (!(co_await out.start(200, event_stream_head())).ok()) co_return;
  asio::steady_timer gap(co_await asio::this_coro::executor);
  for (int i = 0; i < kEvents; ++i) {
    if (!(co_await out.write(event(req.query, i))).ok()) co_return;
    gap.expires_after(kEventGap);
    co_await gap.async_wait(asio::use_awaitable);
  }
  (void)co_await out.finish();
}

TEST(ForwardingStress, StreamsAndCallsGetTheirOwnBytesOnAFixedSetOfThreads) {
  FakeOrigin cloud;
  FakeOrigin sessions;
  FakeOrigin model;
  cloud.on_raw("/api/v1/events", stream_events);
  model.on_raw("/v1/events", stream_events);
  cloud.on("/api/v1/echo", [](const net::ServerRequest& req) { return FakeReply{200, {}, "cloud:" + req.query}; });
  sessions.on("/v1/echo", [](const net::ServerRequest& req) {
    FakeReply r{200, {}, {}};
    r.chunks = {"sessions:", req.query};  // chunked, so the pool also sees replies without a length
    return r;
  });

  LoopbackProxyParams p;
  p.kivra_url = cloud.url();
  p.moxdal_url = sessions.url();
  p.forwarders = make_proxy_forwarders({});
  p.port = 0;
  p.threads = 4;
  auto started = start_loopback_proxy(std::move(p));
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string base = "http://127.0.0.1:" + std::to_string((*started)->port());

  std::latch go(1);
  testing::Recorder<int> first_events;
  std::atomic<bool> streams_done{false};
  std::vector<std::string> stream_bodies(kStreams);
  std::vector<int> stream_status(kStreams, 0);
  std::atomic<int> bad_calls{0};
  std::atomic<int> calls{0};
  std::vector<std::thread> clients;

  for (int s = 0; s < kStreams; ++s) {
    clients.emplace_back([&, s] {
      net::HttpClient client;
      net::HttpClientRequest r;
      const std::string id = "s" + std::to_string(s);
      if (s % 2 == 0) {
        r.url = base + "/api/v1/events?" + id;
      } else {
        r.url = base + "/llm/events?" + id;
        r.headers = {{"x-llm-upstream", model.url() + "/v1"}};
      }
      r.timeout = 60s;
      bool first = true;
      net::HttpStreamHandlers h;
      h.on_head = [&](const net::HttpHead& head) {
        stream_status[s] = head.status;
        return true;
      };
      h.on_chunk = [&](std::string_view piece) {
        stream_bodies[s] += piece;
        if (first) first_events.add(s);
        first = false;
        return true;
      };
      go.wait();
      if (!client.stream(r, h).ok()) stream_status[s] = -1;
    });
  }
  for (int c = 0; c < kCallers; ++c) {
    clients.emplace_back([&, c] {
      net::HttpClient client;
      go.wait();
      for (int k = 0; !streams_done.load(); ++k) {
        const std::string id = "c" + std::to_string(c) + "-" + std::to_string(k);
        const bool cloud_call = k % 2 == 0;
        net::HttpClientRequest r;
        r.url = base + (cloud_call ? "/api/v1/echo?" : "/v1/echo?") + id;
        r.timeout = 30s;
        auto res = client.perform(r);
        ++calls;
        const std::string want = (cloud_call ? "cloud:" : "sessions:") + id;
        if (!res || res->status != 200 || res->body != want) ++bad_calls;
      }
    });
  }

  const int before = thread_count();
  go.count_down();
  ASSERT_TRUE(first_events.wait_for(kStreams, 30s)) << "not every stream got its first event";
  const int while_open = thread_count();
  for (int s = 0; s < kStreams; ++s) clients[s].join();
  streams_done = true;
  for (std::size_t i = kStreams; i < clients.size(); ++i) clients[i].join();

  // Every client thread existed before; the server's own threads are fixed.
  EXPECT_LT(while_open, before + 4) << "threads grew with the open streams";
  for (int s = 0; s < kStreams; ++s) {
    SCOPED_TRACE(s);
    std::string want;
    for (int i = 0; i < kEvents; ++i) want += event("s" + std::to_string(s), i);
    EXPECT_EQ(stream_status[s], 200);
    EXPECT_EQ(stream_bodies[s], want);
  }
  EXPECT_GT(calls.load(), kCallers);
  EXPECT_EQ(bad_calls.load(), 0);
}

}  // namespace
}  // namespace pellix::proxy
