/*
 * Starts a real HttpServer with a small router and talks to it over loopback. HttpClient sends the
 * ordinary requests, while raw sockets send broken bytes, several requests at once, or nothing,
 * and show the exact reply. Handlers run as coroutines on the fixture's two I/O threads while the
 * test runs on its own, so the state they share, handled and first_seen, is atomic. A test calls
 * start() before anything that needs the port, and first_seen holds back the second half of the
 * /stream reply.
 */
#include "src/net/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "src/net/http_client.hpp"
#include "src/net/io_threads.hpp"
#include "src/net/texts.hpp"

namespace pellix::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Polls every 5 ms for at most 1000 rounds, about 5 s, and returns normally even if the flag was
// never set. The timer suspends the coroutine, so the I/O thread stays free for other connections
// in the meantime.
asio::awaitable<void> wait_for_flag(const std::atomic<bool>& flag) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (int i = 0; i < 1000 && !flag.load(); ++i) {
    t.expires_after(5ms);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

class HttpServerTest : public ::testing::Test {
 protected:
  void start(HttpServerOptions opts = {}) {
    Router r;
    r.add("/healthz", {"GET", "HEAD"}, [](const ServerRequest&, HttpResponder& out) -> asio::awaitable<void> {
      // Headers built outside co_await: GCC 12 miscompiles array temporaries there.
      HttpHeaders h{{"Content-Type", "text/plain; charset=utf-8"}};
      (void)co_await out.send(200, std::move(h), "ok");
    });
    // handled counts the calls, which lets tests prove that a refused request never got this far.
    // The empty method list lets the POST requests through.
    r.add("/echo", {}, [this](const ServerRequest& req, HttpResponder& out) -> asio::awaitable<void> {
      ++handled;
      HttpHeaders h{{"X-Path", req.path}, {"X-Query", req.query}};
      (void)co_await out.send(200, std::move(h), req.body);
    });
    r.add("/stream", {}, [this](const ServerRequest&, HttpResponder& out) -> asio::awaitable<void> {
      HttpHeaders h{{"Content-Type", "text/event-stream"}};
      (void)co_await out.start(200, std::move(h));
      (void)co_await out.write("first\n");
      co_await wait_for_flag(first_seen);  // the client must see it before the rest exists
      (void)co_await out.write("");        // an empty write must not end the body
      (void)co_await out.write("second\n");
      (void)co_await out.finish();
    });
    // Announces 10 bytes but writes 5 and then 14, so the last 9 must not reach the client, which
    // could take them for the start of the next reply.
    r.add("/fixed", {}, [](const ServerRequest&, HttpResponder& out) -> asio::awaitable<void> {
      HttpHeaders h{{"Content-Length", "10"}};
      (void)co_await out.start(200, std::move(h));
      (void)co_await out.write("01234");
      (void)co_await out.write("56789-too-much");
    });
    // Returns without answering, which leaves the server to send a 500 itself.
    r.add("/silent", {}, [](const ServerRequest&, HttpResponder&) -> asio::awaitable<void> { co_return; });
    r.add("/files/{*rest}", {"GET"}, [](const ServerRequest& req, HttpResponder& out) -> asio::awaitable<void> {
      (void)co_await out.send(200, {}, "file:" + req.rest);
    });
    // Port 0 lets the system pick a free port, so parallel runs don't collide. The port in use
    // must then be read from server->port().
    opts.port = 0;
    auto s = HttpServer::start(threads.io(), std::move(opts), std::move(r));
    ASSERT_TRUE(s.ok()) << s.error();
    server = std::move(s).value();
  }
  std::string url(std::string_view path) { return "http://127.0.0.1:" + std::to_string(server->port()) + std::string(path); }

  Result<HttpResponse> call(std::string method, std::string path, std::string body = {}) {
    HttpClientRequest req;
    req.method = std::move(method);
    req.url = url(path);
    req.body = std::move(body);
    req.timeout = 10s;
    return client.perform(req);
  }

  // Declared before server and so destroyed after it: the server runs on these threads' io.
  IoThreads threads{2};
  std::unique_ptr<HttpServer> server;
  HttpClient client;
  std::atomic<int> handled{0};
  std::atomic<bool> first_seen{false};
};

TEST_F(HttpServerTest, RoutesAnswer) {
  start();
  // The catch-all hands over the rest of the path with its slashes, "a/b.txt", but needs at least
  // one character, so /files/ is a 404. A known path with the wrong method is a 405.
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/healthz", 200, "ok"},          {"HEAD", "/healthz", 200, ""},
      {"POST", "/healthz", 405, ""},           {"GET", "/nowhere", 404, ""},
      {"GET", "/files/a/b.txt", 200, "file:a/b.txt"}, {"GET", "/files/", 404, ""},
      {"GET", "/silent", 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto res = call(c.method, c.path);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
  // The table can't hold headers, so these calls repeat two rows: a 405 has to list the allowed
  // methods, and a HEAD has to give the length of the 2-byte body it leaves out.
  auto res = call("POST", "/healthz");
  ASSERT_TRUE(res.ok());
  ASSERT_NE(find_header(res->headers, "allow"), nullptr);
  EXPECT_EQ(*find_header(res->headers, "allow"), "GET,HEAD");
  res = call("HEAD", "/healthz");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(*find_header(res->headers, "content-length"), "2");
}

TEST_F(HttpServerTest, PathQueryAndBodyReachTheHandler) {
  start();
  auto res = call("POST", "/echo?a=1&b=%20", "payload");
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body, "payload");
  EXPECT_EQ(*find_header(res->headers, "x-path"), "/echo");
  // The query arrives as sent, with %20 still encoded, and is not part of the path.
  EXPECT_EQ(*find_header(res->headers, "x-query"), "a=1&b=%20");
}

TEST_F(HttpServerTest, BodyLimitAnswers413WithoutCallingTheHandler) {
  HttpServerOptions o;
  o.body_limit = 1000;
  start(o);
  // The limit is inclusive: 1000 bytes pass and 1001 do not. With 200000 bytes the client may
  // still be sending when the refusal comes, and it must get a readable 413 rather than a broken
  // connection.
  struct Case {
    std::size_t size;
    int status;
  } cases[] = {{1000, 200}, {1001, 413}, {200000, 413}, {0, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // handled adds up over the rows, so each refusal is compared with the count just before it.
    const int before = handled.load();
    auto res = call("POST", "/echo", std::string(c.size, 'b'));
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, c.status);
    if (c.status == 413) {
      EXPECT_EQ(res->body, texts::kRequestBodyTooLarge);
      EXPECT_EQ(handled.load(), before);
    } else {
      EXPECT_EQ(res->body.size(), c.size);
    }
  }
}

TEST_F(HttpServerTest, ChunkedBodyOverLimitIs413) {
  HttpServerOptions o;
  o.body_limit = 100;
  start(o);
  HttpClientRequest req;
  req.method = "POST";
  req.url = url("/echo");
  // A chunked body announces no total length, so the server can only find the excess by counting
  // as it reads.
  req.headers = {{"Transfer-Encoding", "chunked"}};
  req.body = std::string(5000, 'c');
  req.timeout = 10s;
  auto res = client.perform(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(HttpServerTest, StreamedReplyArrivesPieceByPiece) {
  start();
  std::vector<std::string> chunks;
  HttpStreamHandlers h;
  h.on_chunk = [&](std::string_view piece) {
    chunks.emplace_back(piece);
    // Releases the handler, which holds back "second" until now. The two pieces therefore can't
    // arrive as one, and a server that kept the first piece to itself would be found out.
    first_seen = true;
    return true;
  };
  HttpClientRequest req;
  req.url = url("/stream");
  req.timeout = 20s;
  auto st = client.stream(req, h);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(chunks, (std::vector<std::string>{"first\n", "second\n"}));
}

TEST_F(HttpServerTest, FixedLengthStreamNeverSendsMoreThanAnnounced) {
  start();
  auto res = call("GET", "/fixed");
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body, "0123456789");
  res = call("GET", "/healthz");  // the server still serves
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->body, "ok");
}

TEST_F(HttpServerTest, BindFailureIsAnError) {
  start();
  HttpServerOptions o;
  // Taken from the running server, so the port is certain to be in use. The error must name it.
  o.port = server->port();
  auto second = HttpServer::start(threads.io(), o, Router{});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find(std::to_string(server->port())), std::string::npos) << second.error();
  HttpServerOptions bad;
  bad.host = "not-an-ip";
  EXPECT_FALSE(HttpServer::start(threads.io(), bad, Router{}).ok());
}

// Raw socket helpers for what a well-behaved client never sends.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer(bytes));
  std::string out;
  boost::system::error_code ec;
  asio::read(s, asio::dynamic_buffer(out), ec);  // until the server closes
  return out;
}

TEST_F(HttpServerTest, BadRequestsDoNotCrash) {
  HttpServerOptions o;
  // Both limits are small on purpose: 512 bytes is less than the 2000-byte header below, and 300
  // ms ends the two rows that send too little and then fall silent.
  o.header_limit = 512;
  o.read_timeout = 300ms;
  start(o);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect_prefix;
  } cases[] = {
      {"garbage", "\x01\x02 not http\r\n\r\n", "HTTP/1.1 400"},
      {"bad content length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400"},
      {"huge header", "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'h') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"partial head, then silence", "GET /echo HTTP/1.1\r\nHost: x\r\n", ""},
      {"body shorter than announced", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nabc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = raw_exchange(server->port(), c.bytes);
    // An empty prefix matches any reply, so for the two unfinished requests the check is just that
    // the server closes, without which raw_exchange would not return.
    EXPECT_TRUE(reply.starts_with(c.expect_prefix)) << reply;
  }
  EXPECT_EQ(handled.load(), 0);
  auto res = call("GET", "/healthz");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200);
}

// What a reply head says about the connection follows the request's version:
// an HTTP/1.0 client keeps it only when it asked to and is told so, an
// HTTP/1.1 one that asked to close is told the connection closes. HEAD gets
// the length of the body it would have had, and no body.
TEST_F(HttpServerTest, ReplyHeadsFollowTheRequestVersionAndMethod) {
  start();
  // Whole replies are compared, so the order of the headers counts too. The first row sends two
  // requests at once, and the second doesn't ask to keep the connection, which is what ends the
  // exchange.
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"1.0 keep-alive, then 1.0",
       "GET /healthz HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\nGET /healthz HTTP/1.0\r\nHost: x\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok"
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n\r\nok"},
      {"1.1 close", "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
      {"HEAD", "HEAD /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
      // No chunked encoding for HTTP/1.0: the body runs until the close.
      {"stream to 1.0", "GET /stream HTTP/1.0\r\nHost: x\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/event-stream\r\n\r\nfirst\nsecond\n"},
  };
  // Set beforehand so that the /stream row does not wait: nothing here reacts to its first piece.
  first_seen = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_exchange(server->port(), c.bytes), c.want);
  }
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  start();
  // Both requests go out in one write, so the server must keep the bytes that follow the first.
  // The second asks for the close that raw_exchange waits for.
  std::string reply = raw_exchange(server->port(),
                                   "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                                   "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::size_t count = 0;
  for (auto pos = reply.find("HTTP/1.1 200"); pos != std::string::npos; pos = reply.find("HTTP/1.1 200", pos + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
}

// The read limit runs from each request's start: requests spaced closer than
// the limit keep a connection open past it in total, and an idle one is
// closed once the limit has passed since its last request.
TEST_F(HttpServerTest, ReadLimitRunsFromEachRequest) {
  HttpServerOptions o;
  // Each pause of 150 ms is well below 400 ms, but four of them make 600 ms, so a limit counted
  // from the start of the connection would fail the last round.
  o.read_timeout = 400ms;
  start(o);
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), server->port()});
  const std::string ask = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string got;
  boost::system::error_code ec;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    asio::write(s, asio::buffer(ask), ec);
    ASSERT_FALSE(ec) << ec.message();
    // read_until first searches what the buffer already holds, so an old reply left in it would
    // match at once. The delimiter spans the end of the head and the "ok" body, so nothing is left
    // over for the next round.
    got.clear();
    asio::read_until(s, asio::dynamic_buffer(got), "\r\n\r\nok", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
    std::this_thread::sleep_for(150ms);  // 4 x 150 ms: past the limit in total
  }
  const auto idle_from = std::chrono::steady_clock::now();
  got.clear();
  asio::read(s, asio::dynamic_buffer(got), ec);  // returns when the server closes
  // An end of file means an orderly close, not a reset, and the empty buffer shows that an idle
  // connection gets no parting reply. The 5 s bound is loose so that slow machines pass.
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_TRUE(got.empty()) << got;
  EXPECT_LT(std::chrono::steady_clock::now() - idle_from, 5s);
}

TEST_F(HttpServerTest, StopEndsOpenStreams) {
  start();
  std::atomic<bool> got_head{false};
  std::thread client_thread([&] {
    HttpStreamHandlers h;
    // The comma expression sets the flag and returns true, so the stream goes on.
    h.on_head = [&](const HttpHead&) { return got_head = true, true; };
    HttpClientRequest req;
    req.url = url("/stream");  // waits for first_seen, which nobody sets
    req.timeout = 30s;
    HttpClient c;
    (void)c.stream(req, HttpStreamHandlers{h.on_head, [](std::string_view) { return true; }});
  });
  // Waits up to about 2 s for the head, so that stop() meets a stream that is already open.
  for (int i = 0; i < 2000 && !got_head; ++i) std::this_thread::sleep_for(1ms);
  // EXPECT rather than ASSERT, because leaving the test here would destroy a thread that hasn't
  // been joined, which ends the process.
  EXPECT_TRUE(got_head.load());
  server->stop();
  client_thread.join();  // the stream ended with the server
}

}  // namespace
}  // namespace pellix::net
