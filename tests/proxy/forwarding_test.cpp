#include "src/proxy/forwarding.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/app/backend_origins.hpp"
#include "src/base/json.hpp"
#include "src/net/http_client.hpp"
#include "src/proxy/loopback_server.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/loopback_ports.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/recorder.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::proxy {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeOrigin;
using testing::FakeReply;

std::vector<std::string> values_of(const net::HttpHeaders& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (net::iequals(n, name)) out.push_back(v);
  return out;
}

// Built outside the coroutines: GCC 12 rejects this braced list inside one.
net::HttpHeaders event_stream_head() { return {{"Content-Type", "text/event-stream"}}; }

bool has_header(const net::HttpHeaders& headers, std::string_view name) { return !values_of(headers, name).empty(); }

TEST(StripHopHeaders, EachSideDropsItsListOnly) {
  const net::HttpHeaders in = {
      {"Host", "h"},          {"Connection", "close"},  {"Keep-Alive", "5"},     {"Transfer-Encoding", "chunked"},
      {"Upgrade", "ws"},      {"Content-Length", "3"},  {"Cookie", "a=1"},     {"Set-Cookie", "x=1"},
      {"Set-Cookie", "y=2"},  {"Origin", "o"},          {"Authorization", "B"}, {"Content-Encoding", "gzip"},
  };
  const net::HttpHeaders request = {{"Cookie", "a=1"},   {"Set-Cookie", "x=1"}, {"Set-Cookie", "y=2"},
                                    {"Origin", "o"},     {"Authorization", "B"}, {"Content-Encoding", "gzip"}};
  EXPECT_EQ(strip_hop_headers(in, HopSide::Request), request);
  const net::HttpHeaders reply = {{"Host", "h"},       {"Upgrade", "ws"},     {"Content-Length", "3"},
                                  {"Cookie", "a=1"},   {"Set-Cookie", "x=1"}, {"Set-Cookie", "y=2"},
                                  {"Origin", "o"},     {"Authorization", "B"}, {"Content-Encoding", "gzip"}};
  EXPECT_EQ(strip_hop_headers(in, HopSide::Reply), reply);
  const net::HttpHeaders llm = {{"Transfer-Encoding", "chunked"}, {"X-Api-Key", "k"}, {"X-LLM-Upstream", "u"},
                                {"Referer", "r"}, {"Accept", "text/event-stream"}};
  EXPECT_EQ(strip_llm_request_headers(llm), (net::HttpHeaders{{"X-Api-Key", "k"}, {"Accept", "text/event-stream"}}));
}

TEST(LoginCapture, PathsAndTokens) {
  EXPECT_TRUE(is_login_path("/api/v1/auth/login"));
  EXPECT_TRUE(is_login_path("/api/v1/auth/refresh"));
  for (const char* p : {"/api/v1/auth/login/", "/api/v1/auth/Login", "/api/v1/auth/logout", "/api/v1/auth", ""}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(is_login_path(p));
  }
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {200, R"({"data":{"access_token":"tok"}})", "tok"},
      {299, R"({"code":0,"data":{"access_token":" tok "}})", " tok "},
      {401, R"({"data":{"access_token":"tok"}})", std::nullopt},
      {302, R"({"data":{"access_token":"tok"}})", std::nullopt},
      {200, R"({"data":{"access_token":7}})", std::nullopt},
      {200, R"({"data":{"access_token":null}})", std::nullopt},
      {200, R"({"data":{"access_token":""}})", std::nullopt},
      {200, R"({"data":{"access_token":"  \t"}})", std::nullopt},
      {200, R"({"data":"tok"})", std::nullopt},
      {200, R"({"access_token":"tok"})", std::nullopt},
      {200, R"(["data"])", std::nullopt},
      {200, "not json", std::nullopt},
      {200, "", std::nullopt},
      {200, std::string(100000, '['), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
    EXPECT_EQ(captured_login_token(c.status, c.body), c.token);
  }
}

TEST(OriginIsOwn, OnlyThisServersOrigin) {
  struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> host;
    bool own;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:9117", true},
      {"http://127.0.0.1:9117", "127.0.0.1:9117", true},
      {"http://localhost:9117", "127.0.0.1:9117", true},
      {"http://127.0.0.1:9117", "localhost:9117", true},
      {"http://127.0.0.1:9118", "127.0.0.1:9117", false},
      {"https://127.0.0.1:9117", "127.0.0.1:9117", false},
      {"http://127.0.0.1:9117/", "127.0.0.1:9117", false},
      {"http://evil.example", "127.0.0.1:9117", false},
      {"null", "127.0.0.1:9117", false},
      {"", "127.0.0.1:9117", false},
      {"http://127.0.0.1:9117", std::nullopt, false},
      {"http://127.0.0.1:", "127.0.0.1:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("<none>") + " @ " + c.host.value_or("<none>"));
    net::HttpHeaders h;
    if (c.host) h.emplace_back("Host", *c.host);
    if (c.origin) h.emplace_back("Origin", *c.origin);
    EXPECT_EQ(origin_is_own(h), c.own);
  }
}

// The loopback server with the real forwarders in front of two fake origins,
// whose addresses come in through the environment as at set-up.
class ForwardingTest : public ::testing::Test {
 protected:
  // Each test starts its own server once: stopping a server right after its
  // start races the network layer's cancellation of the reachability probe.
  void SetUp() override {
    env_.set("PELLIX_KIVRA_URL", kivra_.url() + "/").set("PELLIX_MOXDAL_URL", moxdal_.url());
  }

  void start(ForwardingOptions options = {}, bool with_join = true) {
    const app::BackendUrls urls = app::resolve_backend_urls(data_.path());
    // The pairing runs on a detached thread that may still log after the
    // test: the recorders it writes live as long as it needs them.
    if (!options.log) {
      options.log = [log = log_owner_](std::string_view line) { log->add(std::string(line)); };
    }
    if (!options.node_join) {
      options.node_join = [joins = joins_owner_](std::string_view origin, const std::filesystem::path& dir,
                                                 std::string_view token) {
        joins->add(std::string(origin) + "|" + dir.string() + "|" + std::string(token));
        return Result<bool>(true);
      };
    }
    LoopbackProxyParams p;
    p.kivra_url = urls.kivra_url;
    p.moxdal_url = urls.moxdal_url;
    if (with_join) p.join = JoinOnLogin{urls.moxdal_url, data_.path()};
    p.forwarders = make_proxy_forwarders(std::move(options));
    p.port = 0;
    p.threads = 2;
    auto started = start_loopback_proxy(std::move(p));
    ASSERT_TRUE(started.ok()) << started.error();
    proxy_ = std::move(*started);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }
  std::string own_origin() const { return base(); }

  net::HttpResponse call(std::string method, std::string target, net::HttpHeaders headers = {}, std::string body = {}) {
    net::HttpClientRequest r;
    r.method = std::move(method);
    r.url = base() + target;
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 30s;
    auto res = client_.perform(r);
    EXPECT_TRUE(res.ok()) << res.error();
    return res.ok() ? *res : net::HttpResponse{};
  }

  testing::ScopedEnv env_;
  testing::TempDir data_;
  FakeOrigin kivra_;
  FakeOrigin moxdal_;
  net::HttpClient client_;
  std::shared_ptr<testing::Recorder<std::string>> log_owner_ = std::make_shared<testing::Recorder<std::string>>();
  std::shared_ptr<testing::Recorder<std::string>> joins_owner_ = std::make_shared<testing::Recorder<std::string>>();
  testing::Recorder<std::string>& log_ = *log_owner_;
  testing::Recorder<std::string>& joins_ = *joins_owner_;
  std::unique_ptr<LoopbackProxy> proxy_;
};

TEST_F(ForwardingTest, ApiCallReachesTheCloudServiceWithTheHeaderRules) {
  start();
  kivra_.on("/{*rest}", [](const net::ServerRequest&) {
    return FakeReply{201, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Keep-Alive", "timeout=5"},
                           {"Content-Type", "application/json"}, {"X-Extra", "1"}},
                     R"({"code":0})"};
  });
  auto res = call("POST", "/api/v1/notes?x=1&y=%20",
                  {{"Cookie", "sid=s"}, {"Authorization", "Bearer t"}, {"Upgrade", "websocket"},
                   {"Connection", "Upgrade"}, {"Keep-Alive", "300"}, {"x-pellix-client", "page/1"},
                   {"Content-Type", "application/json"}},
                  R"({"n":1})");
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, R"({"code":0})");
  EXPECT_EQ(values_of(res.headers, "set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(has_header(res.headers, "keep-alive"));
  EXPECT_EQ(values_of(res.headers, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(values_of(res.headers, "content-length"), std::vector<std::string>{"10"});
  EXPECT_EQ(moxdal_.requests().size(), 0u);

  auto seen = kivra_.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/notes?x=1&y=%20");
  EXPECT_EQ(r.body, R"({"n":1})");
  EXPECT_EQ(values_of(r.headers, "cookie"), std::vector<std::string>{"sid=s"});
  EXPECT_EQ(values_of(r.headers, "authorization"), std::vector<std::string>{"Bearer t"});
  EXPECT_FALSE(has_header(r.headers, "upgrade"));
  EXPECT_FALSE(has_header(r.headers, "keep-alive"));
  for (const auto& v : values_of(r.headers, "connection")) EXPECT_EQ(v.find("Upgrade"), std::string::npos);
  EXPECT_EQ(values_of(r.headers, "host"), std::vector<std::string>{kivra_.host_port()});
  EXPECT_EQ(values_of(r.headers, "content-length"), std::vector<std::string>{"7"});
  EXPECT_EQ(values_of(r.headers, "x-pellix-client"), (std::vector<std::string>{"page/1", "desktop/0.8.5"}));
}

TEST_F(ForwardingTest, OtherPathsReachTheAgentSessionServer) {
  start();
  moxdal_.on("/{*rest}", [](const net::ServerRequest& req) {
    return FakeReply{req.path == "/gone" ? 404 : 200, {}, "m:" + req.target};
  });
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/v1/sessions?limit=5", 200}, {"DELETE", "/v1/projects/p1", 200}, {"GET", "/api", 200},
      {"GET", "/api/", 200},                {"GET", "/favicon.ico", 200},       {"GET", "/gone", 404},
      {"POST", "/api/v1/auth/login/", -1},  // under /api/: the cloud service, not captured
  };
  kivra_.on("/{*rest}", [](const net::ServerRequest&) { return FakeReply{200, {}, R"({"data":{"access_token":"t"}})"}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = call(c.method, c.target, {{"Origin", "http://evil.example"}});
    if (c.status < 0) {
      EXPECT_EQ(res.status, 200);
      continue;
    }
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, std::string("m:") + c.target);
    auto seen = moxdal_.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(values_of(seen.back().headers, "x-pellix-client"), std::vector<std::string>{"desktop/0.8.5"});
  }
  EXPECT_EQ(kivra_.requests().size(), 1u);
  EXPECT_EQ(joins_.size(), 0u);
}

TEST_F(ForwardingTest, StreamedReplyKeepsItsBodyWithoutTheOriginsFraming) {
  start();
  kivra_.on("/{*rest}", [](const net::ServerRequest&) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/event-stream"}, {"Connection", "keep-alive"}};
    r.chunks = {"data: 1\n\n", "data: 2\n\n", std::string(100000, 'x')};
    return r;
  });
  auto res = call("GET", "/api/v1/stream");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "data: 1\n\ndata: 2\n\n" + std::string(100000, 'x'));
  // Our own framing only: one transfer-encoding, no copy of the origin's.
  EXPECT_EQ(values_of(res.headers, "transfer-encoding").size(), 1u);
  EXPECT_FALSE(has_header(res.headers, "connection") &&
               values_of(res.headers, "connection").front() == "keep-alive, keep-alive");
}

TEST_F(ForwardingTest, OriginCutMidReplyReachesThePageAsACutReply) {
  start();
  FakeOrigin model;
  const net::RouteHandler cut = [](const net::ServerRequest&, net::HttpResponder& out) -> asio::awaitable<void> {
    (void)co_await out.start(200, event_stream_head());
    (void)co_await out.write("data: 1\n\n");
    out.abort();
  };
  kivra_.on_raw("/{*rest}", cut);
  model.on_raw("/{*rest}", cut);
  struct Case {
    std::string target;
    net::HttpHeaders headers;
  };
  const Case cases[] = {{"/api/v1/stream", {}}, {"/llm/stream", {{"x-llm-upstream", model.url()}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    net::HttpClientRequest r;
    r.url = base() + c.target;
    r.headers = c.headers;
    r.timeout = 30s;
    std::string seen;
    net::HttpStreamHandlers h;
    h.on_chunk = [&seen](std::string_view piece) {
      seen += piece;
      return true;
    };
    EXPECT_FALSE(client_.stream(r, h).ok()) << "a cut reply must not end like a whole one";
    EXPECT_EQ(seen, "data: 1\n\n");
  }
}

TEST_F(ForwardingTest, RedirectsAreFollowedByTheProxy) {
  start();
  kivra_.on("/api/v1/old", [](const net::ServerRequest&) { return FakeReply{302, {{"Location", "/api/v1/new"}}, ""}; });
  kivra_.on("/api/v1/new", [](const net::ServerRequest&) { return FakeReply{200, {}, "new"}; });
  auto res = call("GET", "/api/v1/old");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "new");
}

// The status of the answer to bytes sent as written, read even when the server
// answers before it has read them all (as a client that stops at the first
// write error would not); 0 when no answer came.
int raw_status(std::uint16_t port, const std::string& head, std::size_t body_bytes, bool chunked) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return 0;
  }
  auto send_all = [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  bool open = send_all(head);
  const std::string piece(64u << 10, 'a');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  for (std::size_t sent = 0; open && sent < body_bytes; sent += piece.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) break;  // answered already
    open = chunked ? send_all(size_line + piece + "\r\n") : send_all(piece);
  }
  std::string reply;
  char buf[4096];
  while (reply.find("\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// Bodies over the limit, announced or not: 413, and neither origin nor the
// named model endpoint sees a byte.
TEST_F(ForwardingTest, BodyOverTwoMebibytesIsRefusedAndNothingIsSent) {
  start();
  const std::size_t over = (2u << 20) + 1;
  for (const char* target : {"/api/v1/upload", "/v1/sessions", "/llm/chat/completions"}) {
    for (const bool chunked : {false, true}) {
      SCOPED_TRACE(std::string(target) + (chunked ? " chunked" : " declared"));
      const std::string head = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(proxy_->port()) + "\r\nx-llm-upstream: " + kivra_.url() + "\r\n" +
                               (chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(over) + "\r\n") +
                               "\r\n";
      EXPECT_EQ(raw_status(proxy_->port(), head, over + (64u << 10), chunked), 413);
    }
  }
  EXPECT_TRUE(kivra_.requests().empty());
  EXPECT_TRUE(moxdal_.requests().empty());
  auto fits = call("POST", "/api/v1/upload", {}, std::string(2u << 20, 'a'));
  EXPECT_EQ(fits.status, 404);  // reached the origin, which has no such route
  ASSERT_EQ(kivra_.requests().size(), 1u);
  EXPECT_EQ(kivra_.requests()[0].body.size(), 2u << 20);
  EXPECT_EQ(moxdal_.requests().size(), 0u);
}

TEST_F(ForwardingTest, UnreachableOriginAnswers502AndLogsOneLine) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  env_.set("PELLIX_KIVRA_URL", dead).set("PELLIX_MOXDAL_URL", dead);
  start();

  const char* targets[] = {"/api/v1/me?a=1", "/api/v1/auth/login", "/v1/sessions"};
  for (const char* t : targets) {
    SCOPED_TRACE(t);
    auto res = call("GET", t);
    EXPECT_EQ(res.status, 502);
    EXPECT_EQ(res.body, "网络不可用");
    EXPECT_FALSE(has_header(res.headers, "content-type"));
  }
  auto lines = log_.all();
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with(std::string("[proxy] ") + targets[i] + " 出网失败: "));
    EXPECT_TRUE(lines[i].ends_with("\n"));
    EXPECT_GT(lines[i].size(), std::string("[proxy]  出网失败: \n").size() + std::strlen(targets[i]));
  }
}

TEST_F(ForwardingTest, CapturedLoginStartsOnePairingAndReachesThePageUnchanged) {
  start();
  const std::string ok_body = R"({"code":0,"data":{"access_token":" tok-1 ","user":{"id":1}}})";
  kivra_.on("/api/v1/auth/{*rest}", [&](const net::ServerRequest& req) {
    if (req.body == "401") return FakeReply{401, {}, ok_body};
    if (req.body == "num") return FakeReply{200, {}, R"({"data":{"access_token":5}})"};
    if (req.body == "blank") return FakeReply{200, {}, R"({"data":{"access_token":"  "}})"};
    return FakeReply{200, {{"Set-Cookie", "r=1"}, {"Content-Type", "application/json"}}, ok_body};
  });
  // Not captured: first, so that a wrong pairing would show before the right one.
  struct Case {
    const char* target;
    const char* body;
  };
  const Case none[] = {{"/api/v1/auth/login", "401"},
                       {"/api/v1/auth/login", "num"},
                       {"/api/v1/auth/refresh", "blank"},
                       {"/api/v1/auth/login/", "ok"},
                       {"/api/v1/auth/Login", "ok"}};
  for (const auto& c : none) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    auto res = call("POST", c.target, {}, c.body);
    EXPECT_NE(res.status, 0);
  }
  auto res = call("POST", "/api/v1/auth/login?x=1", {{"Origin", own_origin()}}, "ok");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, ok_body);
  EXPECT_EQ(values_of(res.headers, "content-length"), std::vector<std::string>{std::to_string(ok_body.size())});
  EXPECT_EQ(values_of(res.headers, "set-cookie"), std::vector<std::string>{"r=1"});
  ASSERT_TRUE(joins_.wait_for(1, 10s));
  EXPECT_EQ(joins_.all()[0], moxdal_.url() + "|" + data_.path().string() + "| tok-1 ");

  auto refresh = call("POST", "/api/v1/auth/refresh", {}, "ok");
  EXPECT_EQ(refresh.status, 200);
  ASSERT_TRUE(joins_.wait_for(2, 10s));
  EXPECT_EQ(joins_.size(), 2u);
}

TEST_F(ForwardingTest, PairingOutcomeLines) {
  struct Case {
    Result<bool> outcome;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {true, {"[proxy] 登录后自动加入节点完成\n"}},
      {false, {}},
      {fail("加入失败"), {"[proxy] 登录后自动加入跳过: 加入失败\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    auto_join_after_login([&](std::string_view, const std::filesystem::path&, std::string_view) { return c.outcome; },
                          [&](std::string_view l) { lines.emplace_back(l); }, "t", "o", "d");
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(ForwardingTest, LoginWithoutJoinDetailsPairsNothing) {
  start({}, false);
  kivra_.on("/{*rest}", [](const net::ServerRequest&) { return FakeReply{200, {}, R"({"data":{"access_token":"t"}})"}; });
  EXPECT_EQ(call("POST", "/api/v1/auth/login").status, 200);
  EXPECT_EQ(joins_.size(), 0u);
}

TEST_F(ForwardingTest, ForeignOriginIsRefusedOnLoginAndModelRoutes) {
  start();
  kivra_.on("/{*rest}", [](const net::ServerRequest&) { return FakeReply{200, {}, R"({"data":{"access_token":"t"}})"}; });
  const std::string port = std::to_string(proxy_->port());
  struct Case {
    const char* target;
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"/api/v1/auth/login", "http://evil.example", 403},
      {"/api/v1/auth/refresh", "null", 403},
      {"/llm/chat/completions", "http://evil.example", 403},
      {"/llm/chat/completions", "http://127.0.0.1:1", 403},
      {"/api/v1/auth/login", "http://localhost:" + port, 200},
      {"/llm/chat/completions", "http://127.0.0.1:" + port, 200},
      {"/api/v1/notes", "http://evil.example", 200},  // ordinary calls are not the guard's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + c.origin);
    const std::size_t before = kivra_.requests().size();
    auto res = call("POST", c.target, {{"Origin", c.origin}, {"x-llm-upstream", kivra_.url()}}, "{}");
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(kivra_.requests().size(), before + (c.status == 403 ? 0 : 1));
  }
  ASSERT_TRUE(joins_.wait_for(1, 10s));
  EXPECT_EQ(joins_.size(), 1u);
}

TEST_F(ForwardingTest, ModelRouteForwardsToTheNamedEndpoint) {
  start();
  FakeOrigin model;
  model.on("/{*rest}", [](const net::ServerRequest& req) {
    if (req.path.ends_with("/denied")) {
      return FakeReply{401, {{"Content-Type", "application/json"}}, R"({"error":"bad key"})"};
    }
    return FakeReply{200, {}, "ok"};
  });
  auto res = call("POST", "/llm/chat/completions?stream=1",
                  {{"x-llm-upstream", model.url() + "/v1//"},
                   {"Authorization", "Bearer sk"},
                   {"Content-Type", "application/json"},
                   {"Origin", own_origin()},
                   {"Referer", own_origin() + "/"},
                   {"Cookie", "sid=1"},
                   {"x-api-key", "k"}},
                  R"({"model":"m"})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "ok");
  auto seen = model.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions?stream=1");
  EXPECT_EQ(seen[0].body, R"({"model":"m"})");
  EXPECT_EQ(values_of(seen[0].headers, "authorization"), std::vector<std::string>{"Bearer sk"});
  EXPECT_EQ(values_of(seen[0].headers, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(values_of(seen[0].headers, "x-api-key"), std::vector<std::string>{"k"});
  for (const char* gone : {"origin", "referer", "cookie", "x-llm-upstream", "x-pellix-client"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(has_header(seen[0].headers, gone));
  }

  auto denied = call("POST", "/llm/denied", {{"x-llm-upstream", model.url()}});
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.body, R"({"error":"bad key"})");
  EXPECT_EQ(values_of(denied.headers, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(kivra_.requests().size() + moxdal_.requests().size(), 0u);
}

TEST_F(ForwardingTest, ModelRouteErrorsArePlainText) {
  start();
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  struct Case {
    std::optional<std::string> upstream;
    int status;
    std::string body_start;
  };
  const Case cases[] = {
      {std::nullopt, 400, "缺少 x-llm-upstream 头"},
      {"", 400, "缺少 x-llm-upstream 头"},
      {"/", 400, "缺少 x-llm-upstream 头"},
      {"///", 400, "缺少 x-llm-upstream 头"},
      {"http://h\xc3\xa9.example", 400, "缺少 x-llm-upstream 头"},
      {"ftp://127.0.0.1", 400, "上游地址要以 http:// 或 https:// 开头"},
      {"HTTP://127.0.0.1", 400, "上游地址要以 http:// 或 https:// 开头"},
      {"127.0.0.1:8080", 400, "上游地址要以 http:// 或 https:// 开头"},
      {dead, 502, "上游不可达: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upstream.value_or("<none>"));
    net::HttpHeaders h;
    if (c.upstream) h.emplace_back("x-llm-upstream", *c.upstream);
    auto res = call("POST", "/llm/chat/completions", h, "{}");
    EXPECT_EQ(res.status, c.status);
    EXPECT_TRUE(res.body.starts_with(c.body_start)) << res.body;
    EXPECT_EQ(values_of(res.headers, "content-type"), std::vector<std::string>{"text/plain; charset=utf-8"});
  }
  auto lines = log_.all();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[llm-proxy] " + dead + "/chat/completions 出网失败: ")) << lines[0];
}

TEST_F(ForwardingTest, ModelStreamReachesThePageEventByEvent) {
  start();
  FakeOrigin model;
  auto first_seen = std::make_shared<std::atomic<bool>>(false);
  model.on_raw("/{*rest}", [first_seen](const net::ServerRequest&, net::HttpResponder& out) -> asio::awaitable<void> {
    if (!(co_await out.start(200, event_stream_head())).ok()) co_return;
    if (!(co_await out.write("data: one\n\n")).ok()) co_return;
    // The second event waits until the page has the first.
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (int i = 0; i < 2000 && !first_seen->load(); ++i) {
      t.expires_after(5ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    (void)co_await out.write("data: two\n\n");
    (void)co_await out.finish();
  });

  std::vector<std::string> pieces;
  bool first_before_second = false;
  net::HttpClientRequest r;
  r.method = "POST";
  r.url = base() + "/llm/v1/chat/completions";
  r.headers = {{"x-llm-upstream", model.url()}, {"Accept", "text/event-stream"}};
  r.body = "{}";
  r.timeout = 30s;
  net::HttpHead head;
  net::HttpStreamHandlers h;
  h.on_head = [&](const net::HttpHead& hd) {
    head = hd;
    return true;
  };
  h.on_chunk = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    std::string all;
    for (const auto& p : pieces) all += p;
    if (all == "data: one\n\n") first_before_second = true;
    if (all.starts_with("data: one\n\n")) first_seen->store(true);
    return true;
  };
  Status st = client_.stream(r, h);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(values_of(head.headers, "content-type"), std::vector<std::string>{"text/event-stream"});
  EXPECT_TRUE(first_before_second);
  std::string all;
  for (const auto& p : pieces) all += p;
  EXPECT_EQ(all, "data: one\n\ndata: two\n\n");
}

TEST_F(ForwardingTest, PageGoingAwayEndsASilentStream) {
  start();
  FakeOrigin model;
  auto ended = std::make_shared<testing::Recorder<int>>();
  model.on_raw("/{*rest}", [ended](const net::ServerRequest&, net::HttpResponder& out) -> asio::awaitable<void> {
    (void)co_await out.start(200, event_stream_head());
    asio::steady_timer t(co_await asio::this_coro::executor);
    // Writes until the proxy drops the connection.
    for (int i = 0; i < 4000; ++i) {
      if (!(co_await out.write("data: x\n\n")).ok()) break;
      t.expires_after(5ms);
      auto [ec] = co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec) break;
    }
    ended->add(1);
  });
  net::HttpClientRequest r;
  r.url = base() + "/llm/stream";
  r.headers = {{"x-llm-upstream", model.url()}};
  net::HttpStreamHandlers h;
  h.on_chunk = [](std::string_view) { return false; };  // the page gives up at the first piece
  (void)client_.stream(r, h);
  EXPECT_TRUE(ended->wait_for(1, 20s));
}

}  // namespace
}  // namespace pellix::proxy

namespace pellix::proxy {
namespace {

TEST_F(ForwardingTest, ModelRouteHandsRedirectsBackToThePage) {
  start();
  FakeOrigin model;
  FakeOrigin elsewhere;
  model.on("/{*rest}", [&](const net::ServerRequest& req) {
    const int status = std::stoi(req.path.substr(req.path.rfind('/') + 1));
    return FakeReply{status, {{"Location", elsewhere.url() + "/steal"}}, "moved"};
  });
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    auto res = call("POST", "/llm/v1/" + std::to_string(status),
                    {{"x-llm-upstream", model.url()}, {"x-api-key", "sk-secret"}}, R"({"prompt":"p"})");
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(values_of(res.headers, "location"), std::vector<std::string>{elsewhere.url() + "/steal"});
    EXPECT_EQ(res.body, "moved");
  }
  EXPECT_EQ(model.requests().size(), 5u);
  EXPECT_EQ(elsewhere.requests().size(), 0u) << "the key and the prompt went to the redirect's host";
}

TEST_F(ForwardingTest, CloudRedirectsToAnotherOriginDropTheCredentials) {
  start();
  FakeOrigin elsewhere;
  elsewhere.on("/{*rest}", [](const net::ServerRequest& req) { return FakeReply{200, {}, req.method + ":" + req.body}; });
  kivra_.on("/api/v1/{*rest}", [&](const net::ServerRequest& req) {
    const int status = std::stoi(req.path.substr(req.path.rfind('/') + 1));
    return FakeReply{status, {{"Location", elsewhere.url() + "/landed"}}, ""};
  });
  struct Case {
    int status;
    std::string method;  // as the next hop sees it
    std::string body;
  };
  const Case cases[] = {{302, "GET", ""}, {303, "GET", ""}, {307, "POST", "b"}, {308, "POST", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto res = call("POST", "/api/v1/" + std::to_string(c.status), {{"Authorization", "Bearer t"}, {"Cookie", "s=1"}},
                    "b");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, c.method + ":" + c.body);
    auto seen = elsewhere.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(has_header(seen.back().headers, "authorization"));
    EXPECT_FALSE(has_header(seen.back().headers, "cookie"));
    EXPECT_EQ(values_of(seen.back().headers, "x-pellix-client"), std::vector<std::string>{"desktop/0.8.5"});
  }
}

TEST_F(ForwardingTest, TargetsThatAreNotOriginFormAre400AndReachNobody) {
  start();
  FakeOrigin other;
  const std::string own = "127.0.0.1:" + std::to_string(proxy_->port());
  const std::string other_at = "127.0.0.1:" + std::to_string(other.port());
  const std::string targets[] = {"@" + other_at + "/x", "@localhost:" + std::to_string(other.port()) + "/x",
                                 "http://" + other_at + "/x", other_at + "/x", "*"};
  for (const auto& t : targets) {
    SCOPED_TRACE(t);
    const std::string method = t == "*" ? "OPTIONS" : "GET";
    auto res = testing::raw_request(proxy_->port(),
                                    method + " " + t + " HTTP/1.1\r\nHost: " + own + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(res.status, 400);
  }
  EXPECT_EQ(other.requests().size() + kivra_.requests().size() + moxdal_.requests().size(), 0u);
}

}  // namespace
}  // namespace pellix::proxy
