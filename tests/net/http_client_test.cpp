/*
 * Runs HttpClient against fake servers in the same process, over plain HTTP, TLS and a CONNECT
 * proxy. perform() gathers a whole reply, while stream() passes the head and then the pieces to
 * callbacks that can stop it by returning false. An HTTP error status is still a successful
 * result; only failures such as a timeout, a refused connection, bad input or a cancel give an
 * error. Several tests also read the fake servers' request logs, to prove what did or did not
 * reach them.
 */
#include "src/net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/scoped_env.hpp"
#include "tests/support/fake_connect_proxy.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/test_pki.hpp"

namespace pellix::net {
namespace {

using testing::FakeOrigin;
using testing::FakeReply;
using testing::FakeServerOptions;
using namespace std::chrono_literals;

// GoogleTest builds a fresh fixture for each test, so request counts start from zero and no
// connection carries over between tests.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin.on("/hello", [](const ServerRequest&) {
      return FakeReply{200, {{"Content-Type", "text/plain"}, {"X-Twice", "a"}, {"X-Twice", "b"}}, "hi there"};
    });
    // The reply carries back the method, one custom header and the body as the server saw them.
    // Status 201 sets it apart from the plain 200 routes.
    origin.on("/echo", [](const ServerRequest& req) {
      HttpHeaders h{{"X-Method", req.method}};
      if (auto* v = find_header(req.headers, "x-custom")) h.emplace_back("X-Custom-Seen", *v);
      return FakeReply{201, h, req.body};
    });
    origin.on("/missing", [](const ServerRequest&) { return FakeReply{404, {}, "nope"}; });
    // The 5 s delay is far beyond the 200 ms limit of the timeout test, and leaves the cancel test
    // time to act before any reply exists.
    origin.on("/slow", [](const ServerRequest&) {
      FakeReply r{200, {}, "late"};
      r.delay = 5s;
      return r;
    });
    origin.on("/big", [](const ServerRequest&) { return FakeReply{200, {}, std::string(100000, 'x')}; });
    origin.on("/redirect", [](const ServerRequest&) { return FakeReply{302, {{"Location", "/hello"}}, ""}; });
    origin.on("/stream", [](const ServerRequest&) {
      FakeReply r;
      r.headers = {{"Content-Type", "text/event-stream"}};
      r.chunks = {"data: one\n\n", "data: two\n\n", "data: three\n\n"};
      // The gap keeps the pieces apart on the wire. Without it several could arrive in one read,
      // and the test that expects three separate chunks would become a matter of timing.
      r.chunk_gap = 100ms;
      return r;
    });
  }

  HttpClientRequest get(std::string path) {
    HttpClientRequest r;
    r.url = origin.url() + path;
    // A generous limit that only keeps a broken test from hanging; tests about time set their own.
    r.timeout = 10s;
    return r;
  }

  FakeOrigin origin;
  HttpClient client;
};

TEST_F(HttpClientTest, ReturnsStatusHeadersAndBody) {
  auto res = client.perform(get("/hello"));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hi there");
  ASSERT_NE(find_header(res->headers, "content-type"), nullptr);
  EXPECT_EQ(*find_header(res->headers, "content-type"), "text/plain");
  int twice = 0;
  // find_header yields a single value, so repeats have to be counted by hand; each match adds 1
  // because the bool converts to int.
  for (const auto& [n, v] : res->headers) twice += iequals(n, "x-twice");
  EXPECT_EQ(twice, 2);  // repeated names are kept
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  struct Case {
    const char* method;
    std::string body;
    int status;
  } cases[] = {{"POST", R"({"a":1})", 201}, {"PUT", "put-body", 201}, {"DELETE", "", 201}, {"PATCH", "p", 201},
               {"POST", "", 201}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto req = get("/echo");
    req.method = c.method;
    req.body = c.body;
    req.headers = {{"X-Custom", "v1"}, {"Content-Type", "application/json"}};
    auto res = client.perform(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(*find_header(res->headers, "x-method"), c.method);
    EXPECT_EQ(*find_header(res->headers, "x-custom-seen"), "v1");
  }
  // The checks below look at the last request, so they rely on the POST with an empty body staying
  // the last row of the table.
  auto seen = origin.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(find_header(seen.back().headers, "expect"), nullptr);
  ASSERT_NE(find_header(seen.back().headers, "content-length"), nullptr);
  EXPECT_EQ(*find_header(seen.back().headers, "content-length"), "0");  // an empty POST still sends a length
}

TEST_F(HttpClientTest, HeadGetsNoBody) {
  auto req = get("/hello");
  req.method = "HEAD";
  auto res = client.perform(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  // The length is that of the body a GET would return: "hi there" has 8 bytes. The client must not
  // wait for them after a HEAD.
  EXPECT_EQ(*find_header(res->headers, "content-length"), "8");
}

TEST_F(HttpClientTest, ErrorStatusIsAResponse) {
  auto res = client.perform(get("/missing"));
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "nope");
}

TEST_F(HttpClientTest, TimeoutFails) {
  auto req = get("/slow");
  req.timeout = 200ms;
  auto res = client.perform(req);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
}

TEST_F(HttpClientTest, ConnectionRefusedFails) {
  std::string url;
  {
    // The origin is destroyed at the end of this block, which leaves a URL whose port was valid a
    // moment ago but no longer has a listener.
    FakeOrigin gone;
    url = gone.url() + "/x";
  }
  HttpClientRequest req;
  req.url = url;
  req.connect_timeout = 2s;
  auto res = client.perform(req);
  ASSERT_FALSE(res.ok());
  EXPECT_FALSE(res.error().empty());
}

TEST_F(HttpClientTest, BadInputFailsWithoutCrash) {
  struct Case {
    std::string url;
    HttpHeaders headers;
    std::string method;
  } cases[] = {
      {"", {}, "GET"},
      {"not a url", {}, "GET"},
      {"ftp://127.0.0.1/x", {}, "GET"},
      {origin.url() + "/echo", {{"X-Bad", "a\r\nInjected: 1"}}, "GET"},
      {origin.url() + "/echo", {{"Bad Name", "v"}}, "GET"},
      {origin.url() + "/echo", {}, "GET /x HTTP/1.1\r\n"},
  };
  // Counted first and compared at the end, because the three rows aimed at /echo use a live server
  // and would be recorded if their bytes got through. The last row tries to slip a whole request
  // line in through the method.
  const auto before = origin.requests().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method);
    HttpClientRequest req;
    req.url = c.url;
    req.headers = c.headers;
    req.method = c.method;
    req.timeout = 5s;
    EXPECT_FALSE(client.perform(req).ok());
  }
  EXPECT_EQ(origin.requests().size(), before);  // nothing unsafe reached the wire
}

TEST_F(HttpClientTest, BodyCapIsEnforced) {
  // The cap is inclusive: a body of 100000 bytes passes with a cap of 100000 and fails with 99999.
  // A cap of 0 means no limit.
  struct Case {
    std::size_t cap;
    bool ok;
  } cases[] = {{1000, false}, {99999, false}, {100000, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    auto req = get("/big");
    req.max_response_bytes = c.cap;
    auto res = client.perform(req);
    EXPECT_EQ(res.ok(), c.ok);
    if (res.ok()) {
      EXPECT_EQ(res->body.size(), 100000u);
    } else {
      // The message has to name the cap, so that a reader can tell which limit was hit.
      EXPECT_NE(res.error().find(std::to_string(c.cap)), std::string::npos) << res.error();
    }
  }
}

TEST_F(HttpClientTest, RedirectsOnlyWhenAsked) {
  auto req = get("/redirect");
  auto res = client.perform(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(*find_header(res->headers, "location"), "/hello");

  // Only this flag changes between the two calls, so the different result comes from it alone.
  req.follow_redirects = true;
  res = client.perform(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hi there");
  EXPECT_EQ(find_header(res->headers, "location"), nullptr);  // only the final head
}

TEST_F(HttpClientTest, StreamDeliversChunksSeparately) {
  std::vector<std::string> chunks;
  int heads = 0;
  HttpStreamHandlers h;
  h.on_head = [&](const HttpHead& head) {
    ++heads;
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(*find_header(head.headers, "content-type"), "text/event-stream");
    // The head must be delivered before any piece of the body, since a caller decides from it
    // whether to go on.
    EXPECT_TRUE(chunks.empty());
    return true;
  };
  h.on_chunk = [&](std::string_view piece) {
    chunks.emplace_back(piece);
    return true;
  };
  auto st = client.stream(get("/stream"), h);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(chunks, (std::vector<std::string>{"data: one\n\n", "data: two\n\n", "data: three\n\n"}));
}

TEST_F(HttpClientTest, ChunkCallbackFalseAborts) {
  int calls = 0;
  HttpStreamHandlers h;
  // The first call gives 1 < 1, which is false, so the very first piece stops the stream. A count
  // of exactly 1 shows the callback isn't called again. on_head stays unset, which stream()
  // accepts.
  h.on_chunk = [&](std::string_view) { return ++calls < 1; };
  auto st = client.stream(get("/stream"), h);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, HeadCallbackFalseAborts) {
  int chunks = 0;
  HttpStreamHandlers h;
  h.on_head = [](const HttpHead&) { return false; };
  // The comma expression counts the call and returns true, so only the head callback can be what
  // ends the stream.
  h.on_chunk = [&](std::string_view) { return ++chunks, true; };
  EXPECT_FALSE(client.stream(get("/stream"), h).ok());
  EXPECT_EQ(chunks, 0);
}

TEST_F(HttpClientTest, CancelEndsAWaitingRequest) {
  std::stop_source stop;
  // Waiting until the origin has the request makes sure the stop hits one that is already waiting
  // for its reply, not one that has yet to be sent.
  std::thread canceller([&] {
    origin.wait_for_requests(1, 5s);
    stop.request_stop();
  });
  auto req = get("/slow");
  // A timeout of 0 turns the limit off, so the stop is what ends the request before the 5 s reply.
  req.timeout = 0ms;
  auto res = client.perform(req, stop.get_token());
  // Join before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "request cancelled");
}

TEST_F(HttpClientTest, SharedClientWorksFromManyThreads) {
  // The threads only count successes, and the check runs after the joins: 6 threads times 8
  // requests make 48.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 8; ++i) {
        auto res = client.perform(get("/hello"));
        if (res.ok() && res->status == 200 && res->body == "hi there") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 48);
}

class HttpClientTlsTest : public ::testing::Test {
 protected:
  // The CA file is set when a client is built, so each fetch makes its own client. An empty name
  // adds no CA to the system store.
  static Result<HttpResponse> fetch(const FakeOrigin& o, const std::string& ca_file) {
    HttpClient c(HttpClientOptions{ca_file});
    HttpClientRequest req;
    req.url = o.url() + "/hello";
    req.timeout = 10s;
    return c.perform(req);
  }
};

TEST_F(HttpClientTlsTest, TrustedCaConnectsOthersFail) {
  FakeOrigin tls_origin(FakeServerOptions{.tls = true});
  tls_origin.on("/hello", [](const ServerRequest&) { return FakeReply{200, {}, "secure"}; });
  // This server needs no route: an unknown path would give a 404, which counts as ok(), so the
  // test would still notice a handshake that wrongly succeeds.
  FakeOrigin self_signed(FakeServerOptions{.tls = true, .self_signed = true});
  const auto& pki = testing::TestPki::get();

  auto ok = fetch(tls_origin, pki.ca_file);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->body, "secure");

  // Each row breaks trust differently: no extra CA at all, a CA that did not sign the certificate,
  // and a certificate that no CA signed.
  struct Case {
    const char* name;
    const FakeOrigin* origin;
    std::string ca;
  } cases[] = {{"system store only", &tls_origin, ""},
               {"unrelated CA", &tls_origin, pki.other_ca_file},
               {"self-signed server", &self_signed, pki.ca_file}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = fetch(*c.origin, c.ca);
    EXPECT_FALSE(res.ok());
  }
}

// The updater names its proxy itself: what the environment says must not
// reroute it, and a redirect off https must not be followed.
TEST_F(HttpClientTlsTest, ExplicitProxyOrDirectIgnoresTheProxyVariables) {
  FakeOrigin tls_origin(FakeServerOptions{.tls = true});
  tls_origin.on("/hello", [](const ServerRequest&) { return FakeReply{200, {}, "secure"}; });
  testing::FakeConnectProxy named;
  testing::FakeConnectProxy from_env;
  testing::ScopedEnv env;
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.set(v, "http://" + from_env.host_port());
  // The bypass lists name the origin's own address, so a client that obeyed them would skip the
  // named proxy and leave its count at 0.
  env.set("no_proxy", "127.0.0.1");
  env.set("NO_PROXY", "127.0.0.1");
  HttpClient c(HttpClientOptions{testing::TestPki::get().ca_file});

  struct Case {
    const char* name;
    std::optional<std::string> proxy;
    // This is a running total, not a count per row: the direct row expects 1 again because it must
    // add nothing. A proxy string that is present but empty means a direct connection.
    std::size_t named_requests;
  } cases[] = {{"named proxy despite no_proxy", "http://" + named.host_port(), 1},
               {"direct", std::string(), 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    HttpClientRequest req;
    req.url = tls_origin.url() + "/hello";
    req.timeout = 10s;
    req.proxy = k.proxy;
    auto res = c.perform(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->body, "secure");
    EXPECT_EQ(named.requests().size(), k.named_requests);
  }
  // The proxy sees only the host and port to tunnel to; the path travels inside the TLS
  // connection.
  EXPECT_EQ(named.requests().all().front(), "CONNECT " + tls_origin.host_port() + " HTTP/1.1");
  EXPECT_EQ(from_env.requests().size(), 0u);
}

TEST_F(HttpClientTlsTest, HttpsOnlyRefusesPlainUrlsAndRedirects) {
  // Declared before tls_origin and so destroyed after it, because the /down handler holds a
  // reference to it.
  FakeOrigin plain;
  plain.on("/hello", [](const ServerRequest&) { return FakeReply{200, {}, "plain"}; });
  FakeOrigin tls_origin(FakeServerOptions{.tls = true});
  tls_origin.on("/down", [&](const ServerRequest&) { return FakeReply{302, {{"Location", plain.url() + "/hello"}}, ""}; });
  HttpClient c(HttpClientOptions{testing::TestPki::get().ca_file});
  // The first URL is plain from the start; the second is https and redirects to plain. Its CA is
  // trusted, so the refusal comes from the redirect and not from the certificate.
  for (const std::string& url : {plain.url() + "/hello", tls_origin.url() + "/down"}) {
    SCOPED_TRACE(url);
    HttpClientRequest req;
    req.url = url;
    req.timeout = 10s;
    req.follow_redirects = true;
    req.https_only = true;
    EXPECT_FALSE(c.perform(req).ok());
  }
  // Failing is not enough: the request must be refused before it is sent to the plain server.
  EXPECT_EQ(plain.requests().size(), 0u);
}

}  // namespace
}  // namespace pellix::net

namespace pellix::net {
namespace {

TEST(HttpClientThreads, CopyUsedAndDroppedOnAnotherThread) {
  testing::FakeOrigin origin;
  origin.on("/x", [](const ServerRequest&) { return testing::FakeReply{200, {}, "x"}; });
  int status = 0;
  {
    HttpClient original;
    // The closure holds its own copy of the client. The lambda isn't mutable, so that copy is
    // const and perform() has to be callable on a const client.
    std::thread worker([client = original, url = origin.url() + "/x", &status]() {
      HttpClientRequest req;
      req.url = url;
      req.timeout = std::chrono::seconds(10);
      auto res = client.perform(req);
      // The values tell failures apart: 0 means the worker never got here, -1 that the request
      // failed. A plain int is enough, because join() orders this write before the read below.
      status = res.ok() ? res->status : -1;
    });
    worker.join();
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace pellix::net
