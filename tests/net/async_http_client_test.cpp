/*
 * Exercises AsyncHttpClient against fake servers, plus the plain functions behind its proxy choice
 * and URL handling. The fixture makes the coroutine client look blocking: get() runs a coroutine
 * on a strand of io_, and run_co hands its result back to the test. A FakeOrigin plays either the
 * target server or the proxy and records what it receives, so tests check the request that was
 * sent as well as the reply. The proxy tests steer the client through environment variables held
 * by env_.
 */
#include "src/net/async_http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <string>
#include <vector>

#include "src/net/io_threads.hpp"
#include "src/net/proxy_route.hpp"
#include "src/net/url.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/scoped_env.hpp"

namespace pellix::net {
namespace {

namespace asio = boost::asio;
using testing::FakeOrigin;
using testing::FakeReply;

TEST(BypassesProxy, NoProxyEntries) {
  struct Case {
    const char* no_proxy;
    const char* host;
    bool direct;
  };
  // Names match on whole labels: "example.com" covers a.example.com but not badexample.com. Blanks
  // around an entry, letter case and the brackets of an IPv6 literal don't count, and an empty
  // entry matches nothing.
  const Case cases[] = {
      {"*", "any.example", true},         {"example.com", "example.com", true},
      {"example.com", "a.example.com", true}, {".example.com", "a.example.com", true},
      {"example.com", "badexample.com", false}, {"example.com", "example.com.evil", false},
      {" a.test , 127.0.0.1 ", "127.0.0.1", true}, {"[::1]", "::1", true},
      {"", "example.com", false},          {",,", "example.com", false},
      {"EXAMPLE.com", "example.COM", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.no_proxy) + " / " + c.host);
    EXPECT_EQ(bypasses_proxy(c.no_proxy, c.host), c.direct);
  }
}

TEST(ResolveLocation, RelativeAndAbsoluteForms) {
  // The base has its own port, a deep path and a query, so each row shows what survives:
  // "//o.example/x" takes only the scheme, "?z=2" keeps the path, and "d" replaces the last
  // segment, turning /a/b/c into /a/b/d.
  const auto base = parse_url("https://h.example:8443/a/b/c?q=1", "http", "https");
  ASSERT_TRUE(base);
  struct Case {
    const char* location;
    const char* url;
  };
  // The ftp row comes back unchanged: resolving a location doesn't filter schemes, so the caller
  // still has to check the result.
  const Case cases[] = {
      {"http://o.example/x", "http://o.example/x"},
      {"//o.example/x", "https://o.example/x"},
      {"/x?y", "https://h.example:8443/x?y"},
      {"?z=2", "https://h.example:8443/a/b/c?z=2"},
      {"d", "https://h.example:8443/a/b/d"},
      {"ftp://o.example/", "ftp://o.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(resolve_location(*base, "http", "https", c.location), c.url);
  }
  EXPECT_FALSE(parse_url("http://a@b/", "http", "https"));  // user info only where asked for
  // User info stays percent-encoded at this stage: %40 is not turned into @.
  EXPECT_EQ(parse_url("http://a:p%40@b/", "http", "https", true)->userinfo, "a:p%40");
}

class AsyncClientTest : public ::testing::Test {
 protected:
  // error is filled only when send() fails, and status then stays 0. A failed body read shows up
  // just as an empty body.
  struct Got {
    int status = 0;
    std::string body;
    std::string error;
  };
  Got get(std::string url, HttpHeaders headers = {}) {
    auto strand = asio::make_strand(io_.io());
    // The inputs are coroutine parameters, which live in the coroutine frame; captures would live
    // in the lambda object instead. client_ goes in by reference, as the fixture outlives the
    // call.
    return testing::run_co(strand, [](AsyncHttpClient& c, std::string u, HttpHeaders h) -> asio::awaitable<Got> {
      AsyncHttpRequest req;
      req.url = std::move(u);
      req.headers = std::move(h);
      Got g;
      auto reply = co_await c.send(std::move(req));
      if (!reply) {
        g.error = reply.error();
        co_return g;
      }
      g.status = reply->head().status;
      auto body = co_await reply->read_all(1u << 20);
      if (body) g.body = *body;
      co_return g;
    }(client_, std::move(url), std::move(headers)));
  }

  // Members are destroyed in reverse order: the client first, then the threads it runs on, and the
  // environment last.
  testing::ScopedEnv env_;
  IoThreads io_{1};
  AsyncHttpClient client_;
};

TEST_F(AsyncClientTest, PlainRequestsGoThroughTheEnvironmentProxyUnlessNoProxySaysDirect) {
  FakeOrigin proxy;
  FakeOrigin origin;
  origin.on("/{*rest}", [](const net::ServerRequest&) { return FakeReply{200, {}, "direct"}; });
  // Both spellings of the variables are cleared or set, so the settings of the machine running the
  // test can't leak in. client_ already exists here, so the client has to look at the environment
  // when it sends, not when it is built.
  env_.unset("HTTP_PROXY").unset("NO_PROXY").unset("no_proxy").set("http_proxy", "http://u:p%21@" + proxy.host_port());

  // A name nobody resolves here: only the proxy sees it.
  Got g = get("http://pellix.invalid:8080/p?q=1");
  EXPECT_EQ(g.error, "");
  EXPECT_EQ(g.status, 404);  // the fake proxy routes no absolute target: its own answer
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "http://pellix.invalid:8080/p?q=1");
  ASSERT_NE(find_header(seen[0].headers, "host"), nullptr);
  EXPECT_EQ(*find_header(seen[0].headers, "host"), "pellix.invalid:8080");
  ASSERT_NE(find_header(seen[0].headers, "proxy-authorization"), nullptr);
  // The credentials are percent-decoded before the Base64 step: "u:p%21" becomes "u:p!", which
  // encodes to dTpwIQ==.
  EXPECT_EQ(*find_header(seen[0].headers, "proxy-authorization"), "Basic dTpwIQ==");

  // The same client now goes direct, so the proxy choice is not carried over from the first
  // request. The proxy's count staying at 1 proves it was skipped.
  env_.set("no_proxy", "localhost, 127.0.0.1");
  g = get(origin.url() + "/d");
  EXPECT_EQ(g.body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(AsyncClientTest, HttpsGoesThroughAConnectTunnel) {
  FakeOrigin proxy;  // answers CONNECT like any unknown path: 404
  // The proxy is given as bare host:port, without a scheme, and is taken as a plain HTTP proxy.
  env_.unset("HTTPS_PROXY").unset("NO_PROXY").unset("no_proxy").set("https_proxy", proxy.host_port());
  Got g = get("https://pellix.invalid/x");
  // A refusal by the proxy is an error, not a reply with status 404, so a caller can't mistake it
  // for the origin's answer.
  EXPECT_EQ(g.error, "proxy refused the tunnel with HTTP status 404");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  // CONNECT needs a port, so the https default of 443 is filled in.
  EXPECT_EQ(seen[0].target, "pellix.invalid:443");
}

TEST_F(AsyncClientTest, ProxiesOtherThanPlainHttpAreRefused) {
  env_.unset("HTTP_PROXY").unset("NO_PROXY").unset("no_proxy").set("http_proxy", "socks5://127.0.0.1:1");
  // The exact text shows that the scheme was refused, rather than a connection to port 1 having
  // failed.
  EXPECT_EQ(get("http://pellix.invalid/").error, "unsupported proxy: socks5://127.0.0.1:1");
}

TEST_F(AsyncClientTest, SequentialRepliesStayApartAndBadInputFailsCleanly) {
  FakeOrigin origin;
  // Echoing the target makes a reply that reaches the wrong request visible as a wrong body.
  origin.on("/{*rest}", [](const net::ServerRequest& req) { return FakeReply{200, {}, req.target}; });
  for (int i = 0; i < 5; ++i) {
    Got g = get(origin.url() + "/n" + std::to_string(i));
    EXPECT_EQ(g.body, "/n" + std::to_string(i));
  }
  struct Case {
    std::string url;
    HttpHeaders headers;
  };
  // In order: a scheme the client doesn't speak, a missing host, a line break that would smuggle
  // in a second header, and a space in a header name.
  const Case bad[] = {{"ftp://127.0.0.1/", {}}, {"http://", {}}, {origin.url(), {{"X-A", "a\r\nInjected: 1"}}},
                      {origin.url(), {{"Bad Name", "v"}}}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.url);
    EXPECT_NE(get(c.url, c.headers).error, "");
  }
  // Still the five good requests: the two bad rows that point at this origin failed before
  // anything was recorded there.
  EXPECT_EQ(origin.requests().size(), 5u);
}

// A body read through a room smaller than what the origin sends at once must
// come out whole and in order, and the bytes after it must stay for the next
// reply on the same connection.
TEST_F(AsyncClientTest, BodiesReadThroughASmallRoomComeOutWhole) {
  // One byte repeated 70001 times is more than the larger room of 65536 bytes, so this chunk takes
  // several reads in either case. The counting text below differs along its length, so lost or
  // swapped pieces show.
  const std::string big(70001, 'b');
  std::string numbered;
  for (int i = 0; numbered.size() < 50000; ++i) numbered += std::to_string(i) + ",";
  FakeOrigin origin;
  origin.on("/whole", [&](const net::ServerRequest&) { return FakeReply{200, {}, numbered}; });
  origin.on("/chunked", [&](const net::ServerRequest&) {
    FakeReply r;
    r.chunks = {"a", big, numbered, "tail"};
    return r;
  });
  auto read_with_room = [&](std::string url, std::size_t room) {
    auto strand = asio::make_strand(io_.io());
    return testing::run_co(strand, [](AsyncHttpClient& c, std::string u, std::size_t n) -> asio::awaitable<std::string> {
      AsyncHttpRequest req;
      req.url = std::move(u);
      auto reply = co_await c.send(std::move(req));
      if (!reply) co_return "error: " + reply.error();
      std::string out;
      std::vector<char> room(n);
      for (;;) {
        // A read of 0 marks the end of the body. The room is reused on each pass, so its bytes
        // must be copied out before the next read.
        auto got = co_await reply->read(room);
        if (!got) co_return "error: " + got.error();
        if (*got == 0) break;
        out.append(room.data(), *got);
      }
      co_return out;
    }(client_, std::move(url), room));
  };
  const struct {
    const char* path;
    std::string want;
  } cases[] = {{"/whole", numbered}, {"/chunked", "a" + big + numbered + "tail"}};
  // A room of 1000 splits both bodies; 65536 can hold the numbered text but not the largest chunk.
  for (const std::size_t room : {std::size_t{1000}, std::size_t{64u << 10}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " room " + std::to_string(room));
      EXPECT_EQ(read_with_room(origin.url() + c.path, room), c.want);
    }
  }
  // Two rooms times two paths: each body came from a single request, with no silent retry.
  EXPECT_EQ(origin.requests().size(), 4u);
}

}  // namespace
}  // namespace pellix::net
