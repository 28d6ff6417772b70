/*
 * Drives the WebSocket client against a fake server inside the test process, over plain and TLS
 * connections. Each client coroutine goes through run_co on the fixture's thread pool, which hands
 * its result back to the test thread. The server is steered by a script, pushes, closes and drops,
 * and its record of frames shows what the client really sent. Where both sides must agree on a
 * state, the test waits on that record before it goes on.
 */
#include "src/net/ws_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/net/io_threads.hpp"
#include "src/net/texts.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/test_pki.hpp"

namespace pellix::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeAgentServer;
using testing::FakeServerOptions;
using testing::run_co;
using testing::WsRecord;

// Rows with ok set to false leave the later fields zeroed, because the loop moves on before
// reading them. The accepted rows fix the defaults: port 80 for ws and 443 for wss, a "/" put
// before a bare query, the fragment dropped, and the brackets taken off an IPv6 host.
TEST(WsUrlTest, ParsesAndRefuses) {
  struct Case {
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"ws://127.0.0.1:8080/node/ws", true, false, "127.0.0.1", 8080, "/node/ws"},
      {"wss://example.test/node/ws?x=1", true, true, "example.test", 443, "/node/ws?x=1"},
      {"ws://example.test", true, false, "example.test", 80, "/"},
      {"ws://example.test?q", true, false, "example.test", 80, "/?q"},
      {"ws://[::1]:9/a#frag", true, false, "::1", 9, "/a"},
      {"/node/ws", false},
      {"http://example.test/", false},
      {"ws://", false},
      {"ws://:80/", false},
      {"ws://host:/", false},
      {"ws://host:0/", false},
      {"ws://host:65536/", false},
      {"ws://host:12ab/", false},
      {"ws://user@host/", false},
      {"ws://[::1/", false},
      {"ws://ho st/", false},
      {"ws://host/a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = parse_ws_url(c.url);
    // A fatal check, since the lines below read either the error or the parsed value, and only the
    // expected one exists.
    ASSERT_EQ(u.ok(), c.ok);
    if (!c.ok) {
      // The refusal has to quote the URL, so that whoever reads the message can see which setting
      // was wrong.
      EXPECT_NE(u.error().find(c.url), std::string::npos);
      continue;
    }
    EXPECT_EQ(u->tls, c.tls);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->target, c.target);
  }
}

class WsClientTest : public ::testing::Test {
 protected:
  Result<WsConnection> connect(const std::string& url, WsConnectOptions opts = {}) {
    return run_co(threads.io(), ws_connect(threads.io().get_executor(), url, std::move(opts)));
  }
  static WsEvent read_one(IoThreads& t, WsConnection& c) { return run_co(t.io(), c.read()); }
  WsEvent read_one(WsConnection& c) { return read_one(threads, c); }
  // Reads until an event that is not a Pong (pongs answer our own pings).
  WsEvent read_skipping_pongs(WsConnection& c) {
    for (;;) {
      WsEvent ev = read_one(c);
      if (ev.kind != WsEventKind::Pong) return ev;
    }
  }

  // As a fixture member the pool outlives the connections, which are locals of the test bodies and
  // so are destroyed while its executor still exists.
  IoThreads threads{2};
};

TEST_F(WsClientTest, TextRoundTripPushAndPing) {
  FakeAgentServer server;
  // The script turns each text received into the list of replies to send, here a single one.
  server.set_script([](const std::string& text) { return std::vector<std::string>{"echo:" + text}; });
  WsConnectOptions opts;
  opts.headers = {{"X-Node", "n1"}};
  auto conn = connect(server.ws_url(), opts);
  ASSERT_TRUE(conn.ok()) << conn.error();

  ASSERT_TRUE(run_co(threads.io(), conn->send_text("hello")).ok());
  WsEvent ev = read_one(*conn);
  EXPECT_EQ(ev.kind, WsEventKind::Text);
  EXPECT_EQ(ev.data, "echo:hello");

  // A push goes out without any client message, so the reader must also deliver texts nobody asked
  // for.
  ASSERT_TRUE(server.push(R"({"ready":true})"));
  ev = read_one(*conn);
  EXPECT_EQ(ev.kind, WsEventKind::Text);
  EXPECT_EQ(ev.data, R"({"ready":true})");

  ASSERT_TRUE(run_co(threads.io(), conn->ping("beat")).ok());
  ev = read_one(*conn);
  EXPECT_EQ(ev.kind, WsEventKind::Pong);
  EXPECT_EQ(ev.data, "beat");
  EXPECT_TRUE(server.wait_for_kind(WsRecord::Kind::Ping, WsRecord::Dir::In, 5s));

  auto records = server.ws_records();
  ASSERT_FALSE(records.empty());
  // The first record is the upgrade itself, and its data is the request target.
  EXPECT_EQ(records.front().kind, WsRecord::Kind::Open);
  EXPECT_EQ(records.front().data, "/node/ws");
  EXPECT_EQ(server.texts_in(), std::vector<std::string>{"hello"});
  // The upgrade request is recorded like any HTTP request, with our header.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The header was sent as "X-Node"; the lower-case lookup must still find it.
  ASSERT_NE(find_header(reqs[0].headers, "x-node"), nullptr);
}

TEST_F(WsClientTest, ServerCloseCarriesTheCode) {
  FakeAgentServer server;
  auto conn = connect(server.ws_url());
  ASSERT_TRUE(conn.ok()) << conn.error();
  // A finished connect proves only the client's half of the handshake. Waiting for the Open record
  // makes sure the server knows the connection before it is told to close it.
  ASSERT_TRUE(server.wait_for_kind(WsRecord::Kind::Open, WsRecord::Dir::In, 5s));
  // Codes from 4000 to 4999 are reserved for applications, so 4001 can only have come from this
  // call.
  ASSERT_TRUE(server.close(4001));
  WsEvent ev = read_one(*conn);
  EXPECT_EQ(ev.kind, WsEventKind::Close);
  ASSERT_TRUE(ev.close_code.has_value());
  EXPECT_EQ(*ev.close_code, 4001);
  EXPECT_EQ(read_one(*conn).kind, WsEventKind::Ended);  // nothing after the final event
}

TEST_F(WsClientTest, DroppedConnectionEnds) {
  FakeAgentServer server;
  auto conn = connect(server.ws_url());
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(server.wait_for_kind(WsRecord::Kind::Open, WsRecord::Dir::In, 5s));
  ASSERT_TRUE(server.drop());
  WsEvent ev = read_one(*conn);
  // Without a closing handshake the loss may surface as a plain end of stream or as a socket
  // error, so either kind is accepted.
  EXPECT_TRUE(ev.kind == WsEventKind::Ended || ev.kind == WsEventKind::Error) << static_cast<int>(ev.kind);
  // The first send after a drop may still succeed, because the system can buffer the bytes before
  // it learns that the peer is gone. The test therefore asks only that one of two sends fails; if
  // the first does, the second is not tried.
  EXPECT_FALSE(run_co(threads.io(), conn->send_text("late")).ok() &&
               run_co(threads.io(), conn->send_text("later")).ok());
}

TEST_F(WsClientTest, ClientCloseIsSeenByServer) {
  FakeAgentServer server;
  auto conn = connect(server.ws_url());
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(run_co(threads.io(), conn->close(1000)).ok());
  // The frame reaches the server on its own time, so the test waits up to five seconds for the
  // record.
  EXPECT_TRUE(server.ws_log().wait_until(
      [](const WsRecord& r) { return r.kind == WsRecord::Kind::Close && r.dir == WsRecord::Dir::In && r.close_code == 1000; },
      5s));
}

// A read that loses the race is cancelled, and the next turn starts a new one. The frame it was
// waiting for must still arrive, once and in order, whatever state the cancelled read was in.
TEST_F(WsClientTest, ReadRacedWithTimersLosesNothing) {
  FakeAgentServer server;
  auto conn = connect(server.ws_url());
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(server.wait_for_kind(WsRecord::Kind::Open, WsRecord::Dir::In, 5s));
  constexpr int kFrames = 40;
  std::thread pusher([&] {
    for (int i = 0; i < kFrames; ++i) server.push(std::to_string(i));
  });
  // On a strand, as the connection's header asks of racing readers.
  auto got = run_co(asio::make_strand(threads.io()), [&]() -> asio::awaitable<std::vector<std::string>> {
    using namespace asio::experimental::awaitable_operators;
    std::vector<std::string> seen;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The cap on turns makes a lost frame end in a failed size check instead of an endless loop.
    for (int spins = 0; seen.size() < kFrames && spins < 100000; ++spins) {
      timer.expires_after(1ms);
      // The operator cancels whichever side finishes second. Index 0 means the read won; as_tuple
      // turns the timer's error code into a value, so a cancelled wait does not throw.
      auto r = co_await (conn->read() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (r.index() == 0 && std::get<0>(r).kind == WsEventKind::Text) seen.push_back(std::get<0>(r).data);
    }
    co_return seen;
  }());
  // Joined before the fatal check below, which returns from the test on failure; destroying a
  // thread that is still joinable terminates the process.
  pusher.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST_F(WsClientTest, SilentServerSendsNoPong) {
  FakeAgentServer server;
  server.set_silent(true);
  auto conn = connect(server.ws_url());
  ASSERT_TRUE(conn.ok()) << conn.error();
  // Success here covers only the sending of the ping, not an answer to it.
  ASSERT_TRUE(run_co(threads.io(), conn->ping()).ok());
  auto r = run_co(threads.io(), [&]() -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
    auto res = co_await (conn->read() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    co_return res.index() == 1;  // the timer won: nothing came back
  }());
  EXPECT_TRUE(r);
}

TEST_F(WsClientTest, ConnectFailuresAreTexts) {
  // Takes the TCP connection but never speaks, so the client gets past connecting and then runs
  // into its TLS or upgrade limit.
  testing::SilentListener silent;
  const std::string silent_host = "127.0.0.1:" + std::to_string(silent.port());
  std::string refused;
  {
    // The server lives only for this block. Its URL stays well formed, but nothing listens on the
    // port afterwards.
    FakeAgentServer gone;
    refused = gone.ws_url();
  }
  testing::FakeOrigin plain_http;  // answers the upgrade with 404
  WsConnectOptions quick;
  // Short limits let the cases that must time out finish quickly.
  quick.timings = {2s, 300ms, 300ms};
  struct Case {
    const char* name;
    std::string url;
    std::string expect;
  } cases[] = {
      {"upgrade timeout", "ws://" + silent_host + "/node/ws", std::string(texts::kWsUpgradeTimeout)},
      {"TLS timeout", "wss://" + silent_host + "/node/ws", std::string(texts::kWsTlsTimeout)},
      {"upgrade refused", "ws://" + plain_http.host_port() + "/node/ws", "404"},
      {"bad url", "http://x/", "invalid WebSocket URL"},
      {"refused", refused, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect(c.url, quick);
    ASSERT_FALSE(conn.ok());
    EXPECT_NE(conn.error().find(c.expect), std::string::npos) << conn.error();
  }
}

TEST_F(WsClientTest, TlsTrustedConnectsOthersFail) {
  FakeAgentServer tls_server(FakeServerOptions{.tls = true});
  tls_server.set_script([](const std::string& t) { return std::vector<std::string>{t}; });
  FakeAgentServer self_signed(FakeServerOptions{.tls = true, .self_signed = true});
  const auto& pki = testing::TestPki::get();

  WsConnectOptions trusted;
  trusted.ca_file = pki.ca_file;
  auto conn = connect(tls_server.ws_url(), trusted);
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(run_co(threads.io(), conn->send_text("secure")).ok());
  WsEvent ev = read_one(*conn);
  EXPECT_EQ(ev.data, "secure");

  // The certificate names 127.0.0.1 and localhost: both pass the name check.
  auto by_name = connect("wss://localhost:" + std::to_string(tls_server.port()) + "/node/ws", trusted);
  EXPECT_TRUE(by_name.ok()) << by_name.error();

  // Each case below breaks trust in one way: the test CA is not given, a different CA is given,
  // the certificate does not come from the given CA, or the CA file cannot be read. The last must
  // fail the connect instead of falling back to other roots.
  WsConnectOptions other;
  other.ca_file = pki.other_ca_file;
  WsConnectOptions missing;
  missing.ca_file = "/nonexistent/ca.pem";
  struct Case {
    const char* name;
    std::string url;
    WsConnectOptions opts;
  } cases[] = {
      {"system store only", tls_server.ws_url(), {}},
      {"unrelated CA", tls_server.ws_url(), other},
      {"self-signed server", self_signed.ws_url(), trusted},
      {"missing CA file", tls_server.ws_url(), missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = connect(c.url, c.opts);
    EXPECT_FALSE(bad.ok());
  }
}

// The 5000 byte message is five times the limit of 1000. The client may report its own error or a
// close, but must not deliver the text.
TEST_F(WsClientTest, OversizedMessageEndsTheConnectionWithError) {
  FakeAgentServer server;
  WsConnectOptions opts;
  opts.limits.max_message_bytes = 1000;
  auto conn = connect(server.ws_url(), opts);
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(server.wait_for_kind(WsRecord::Kind::Open, WsRecord::Dir::In, 5s));
  server.push(std::string(5000, 'z'));
  WsEvent ev = read_one(*conn);
  EXPECT_TRUE(ev.kind == WsEventKind::Error || ev.kind == WsEventKind::Close) << static_cast<int>(ev.kind);
}

}  // namespace
}  // namespace pellix::net
