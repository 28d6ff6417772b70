#include "src/proxy/loopback_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "src/app/embedded_ui.hpp"
#include "src/app/ui_page_policy.hpp"
#include "tests/support/raw_http.hpp"

namespace pellix::proxy {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

TEST(ParseUiPort, Table) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint16_t port;
  };
  const Case cases[] = {
      {std::nullopt, 9117}, {"", 9117},      {"abc", 9117},    {"-1", 9117},   {" 8080", 9117},
      {"8080 ", 9117},      {"65536", 9117}, {"+", 9117},      {"++80", 9117}, {"8o80", 9117},
      {"99999999999999999999", 9117},        {"8080", 8080},   {"+8080", 8080}, {"08080", 8080},
      {"65535", 65535},     {"0", 0},        {"00000000000000000009117", 9117}, {"1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string(*c.value) : "<unset>");
    EXPECT_EQ(parse_ui_port(c.value), c.port);
  }
}

TEST(ParseUiPort, FromTheEnvironment) {
  ::setenv("PELLIX_UI_PORT", "+8081", 1);
  EXPECT_EQ(ui_port_from_env(), 8081);
  ::setenv("PELLIX_UI_PORT", "\xff", 1);
  EXPECT_EQ(ui_port_from_env(), 9117);
  ::unsetenv("PELLIX_UI_PORT");
  EXPECT_EQ(ui_port_from_env(), 9117);
}

TEST(HostCheck, OnlyTheLoopbackNamesWithThisPort) {
  struct Case {
    const char* host;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1:9117", true},     {"localhost:9117", true},      {"LocalHost:9117", true},
      {"127.0.0.1", false},         {"localhost", false},          {"127.0.0.1:9118", false},
      {"127.0.0.1:09117", false},   {"evil.example:9117", false},  {"localhost.evil:9117", false},
      {"127.0.0.2:9117", false},    {"[::1]:9117", false},         {"", false},
      {":9117", false},             {"127.0.0.1:9117 ", false},    {"x127.0.0.1:9117", false},
      {"localhost:9117:9117", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(host_is_loopback_origin(c.host, 9117), c.ok);
  }
}

using Reply = testing::RawReply;
using testing::raw_request;

struct Forwarded {
  std::string route;
  std::string method;
  std::string target;
  std::string rest;
  std::string body;
  std::string base_url;
  std::string custom_header;
};

class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopbackProxyParams p;
    p.kivra_url = "http://kivra.test";
    p.moxdal_url = "http://moxdal.test";
    p.join = JoinOnLogin{"http://moxdal.test", "/tmp/pellix-data"};
    p.port = 0;
    p.threads = 2;
    p.forwarders.forward_api = [this](const ProxyState& st, const net::ServerRequest& req,
                                      net::HttpResponder& res) { return record("api", st.kivra_url, req, res); };
    p.forwarders.forward_llm = [this](const ProxyState&, const net::ServerRequest& req, net::HttpResponder& res) {
      return record("llm", "", req, res);
    };
    p.forwarders.forward_upstream = [this](const ProxyState&, std::string_view base, const net::ServerRequest& req,
                                           net::HttpResponder& res) { return record("upstream", base, req, res); };
    auto started = start_loopback_proxy(std::move(p));
    ASSERT_TRUE(started.ok()) << started.error();
    proxy_ = std::move(*started);
    port_ = proxy_->port();
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  asio::awaitable<void> record(std::string route, std::string_view base, const net::ServerRequest& req,
                               net::HttpResponder& res) {
    {
      std::lock_guard lock(mu_);
      const std::string* h = net::find_header(req.headers, "x-test");
      seen_.push_back({route, req.method, req.target, req.rest, req.body, std::string(base), h ? *h : ""});
    }
    net::HttpHeaders headers;
    headers.emplace_back("Content-Type", "text/plain");
    (void)co_await res.send(299, std::move(headers), "forwarded:" + route);
  }

  std::vector<Forwarded> take_seen() {
    std::lock_guard lock(mu_);
    return std::exchange(seen_, {});
  }

  Reply get(const std::string& target, const std::string& method = "GET", const std::string& extra = "",
            const std::string& body = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n" + extra;
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    return raw_request(port_, req, method == "HEAD");
  }

  static std::string main_script_path() {
    for (const auto& f : app::embedded_ui_files())
      if (f.path.starts_with("assets/main-") && f.path.ends_with(".js")) return std::string(f.path);
    return {};
  }
  static std::string_view bytes_of(std::string_view path) {
    const auto* f = app::find_embedded_ui_file(path);
    return f ? f->bytes : std::string_view();
  }

  std::unique_ptr<LoopbackProxy> proxy_;
  std::uint16_t port_ = 0;
  std::string host_;
  std::mutex mu_;
  std::vector<Forwarded> seen_;
};

TEST_F(LoopbackServer, PortZeroGetsAFreePortAndTheStateIsBuilt) {
  EXPECT_NE(port_, 0);
  const ProxyState& st = proxy_->state();
  EXPECT_EQ(st.kivra_url, "http://kivra.test");
  EXPECT_EQ(st.moxdal_url, "http://moxdal.test");
  ASSERT_TRUE(st.join.has_value());
  EXPECT_EQ(st.join->moxdal_url, "http://moxdal.test");
  EXPECT_EQ(st.join->local_data_dir, "/tmp/pellix-data");
  EXPECT_EQ(st.client_header_name, "x-pellix-client");
  EXPECT_EQ(st.client_header_value, "desktop/0.8.5");
  EXPECT_EQ(st.connect_timeout, std::chrono::seconds(15));
}

TEST_F(LoopbackServer, HealthRoute) {
  auto r = get("/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");

  r = get("/healthz", "HEAD");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");

  r = get("/healthz", "POST");
  EXPECT_EQ(r.status, 405);
  const std::string allow(r.headers["Allow"]);
  EXPECT_NE(allow.find("GET"), std::string::npos) << allow;
  EXPECT_NE(allow.find("HEAD"), std::string::npos) << allow;
  EXPECT_TRUE(take_seen().empty());

  r = get("/healthz/");
  EXPECT_EQ(r.status, 299);
  auto seen = take_seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].route, "upstream");
}

TEST_F(LoopbackServer, EmbeddedFilesAreServedFromTheTable) {
  const std::string main_js = main_script_path();
  std::string css;
  for (const auto& f : app::embedded_ui_files())
    if (f.path.ends_with(".css")) css = std::string(f.path);
  std::string backslashed = "/" + main_js;
  backslashed[7] = '\\';

  struct Case {
    std::string target;
    std::string file;
    std::string type;
    std::string method = "GET";
  };
  const Case cases[] = {
      {"/", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/?x=1", "index.html", "text/html"},
      {"//index.html", "index.html", "text/html"},
      {"/pip.html", "pip.html", "text/html"},
      {"/" + main_js, main_js, "text/javascript"},
      {"/" + main_js + "?v=2", main_js, "text/javascript"},
      {"/" + css, css, "text/css"},
      {backslashed, main_js, "text/javascript"},
      {"/index.html", "index.html", "text/html", "POST"},
      {"/index.html", "index.html", "text/html", "DELETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = get(c.target, c.method);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["Content-Type"], c.type);
    EXPECT_EQ(r.headers["Cache-Control"], "no-cache");
    EXPECT_EQ(r.headers["Content-Length"], std::to_string(bytes_of(c.file).size()));
    EXPECT_EQ(r.headers.count("ETag"), 0u);
    EXPECT_EQ(r.headers.count("Last-Modified"), 0u);
    EXPECT_TRUE(r.body == bytes_of(c.file));
  }
  EXPECT_TRUE(take_seen().empty());

  auto head = get("/", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(bytes_of("index.html").size()));
}

// The pages carry the policy that keeps frames and foreign scripts out, naming
// the origin the page was asked for; the other files carry none.
TEST_F(LoopbackServer, UiPagesCarryTheirContentSecurityPolicy) {
  const std::string port = std::to_string(port_);
  for (const std::string& host : {"127.0.0.1:" + port, "LocalHost:" + port}) {
    std::string origin = "http://" + host;
    for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* target : {"/", "/index.html", "/pip.html"}) {
      SCOPED_TRACE(host + target);
      auto r = raw_request(port_, "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host +
                                      "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(std::string(r.headers["Content-Security-Policy"]), app::ui_page_csp(std::span(&origin, 1)));
    }
  }
  auto script = get("/" + main_script_path());
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.headers.count("Content-Security-Policy"), 0u);
}

TEST_F(LoopbackServer, MissesGoToTheAgentSessionServerUnchanged) {
  std::string upper = "/" + main_script_path();
  upper[1] = 'A';
  const std::string cases[] = {
      "//", "///", "/favicon.ico", "/assets/", "/assets", "/api", "/api/", "/llm", "/llm/",
      upper, "/index%2Ehtml", "/%69ndex.html", "/v1/sessions?limit=5", "/INDEX.HTML",
  };
  for (const auto& target : cases) {
    SCOPED_TRACE(target);
    auto r = get(target);
    EXPECT_EQ(r.status, 299);
    EXPECT_EQ(r.body, "forwarded:upstream");
    auto seen = take_seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, target);
    EXPECT_EQ(seen[0].base_url, "http://moxdal.test");
  }

  auto r = get("/v1/projects", "POST", "X-Test: kept\r\nContent-Type: application/json\r\n", "{\"a\":1}");
  EXPECT_EQ(r.status, 299);
  auto seen = take_seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[0].custom_header, "kept");
}

TEST_F(LoopbackServer, ApiAndModelRoutes) {
  struct Case {
    std::string target;
    std::string route;
    std::string rest;
  };
  const Case cases[] = {
      {"/api/v1/me", "api", "v1/me"},
      {"/api/x?q=1", "api", "x"},
      {"/llm/chat/completions", "llm", "chat/completions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    for (const char* method : {"GET", "POST", "PATCH"}) {
      auto r = get(c.target, method);
      EXPECT_EQ(r.status, 299) << method;
      auto seen = take_seen();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].route, c.route);
      EXPECT_EQ(seen[0].rest, c.rest);
      EXPECT_EQ(seen[0].method, method);
    }
  }
  auto seen_api = get("/api/v1/me");
  EXPECT_EQ(take_seen().at(0).base_url, "http://kivra.test");
}

TEST_F(LoopbackServer, OtherHostNamesAreRefused) {
  const std::string port = std::to_string(port_);
  const std::string refused[] = {
      "Host: evil.example:" + port + "\r\n",
      "Host: 127.0.0.1\r\n",
      "Host: 127.0.0.1:" + std::to_string(port_ == 65535 ? 1 : port_ + 1) + "\r\n",
      "Host: rebind.evil.example\r\n",
      "",  // no Host at all
  };
  for (const auto& host_line : refused) {
    SCOPED_TRACE(host_line);
    for (const char* target : {"/", "/index.html", "/healthz", "/api/v1/me", "/llm/x", "/v1/sessions"}) {
      SCOPED_TRACE(target);
      const std::string req = std::string("GET ") + target + " HTTP/1.0\r\n" + host_line + "\r\n";
      EXPECT_EQ(raw_request(port_, req).status, 403);
    }
  }
  EXPECT_TRUE(take_seen().empty());

  for (const std::string& host : {"localhost:" + port, "LOCALHOST:" + port, "127.0.0.1:" + port}) {
    SCOPED_TRACE(host);
    const std::string req = "GET /healthz HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(raw_request(port_, req).status, 200);
  }
}

// Requests a local attacker (or a rebinding page) writes by hand: none of them
// reaches a handler or an upstream.
TEST_F(LoopbackServer, HandWrittenHostsAndTargetsAreRefused) {
  const std::string port = std::to_string(port_);
  const std::string good = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string foreign = "Host: evil.example\r\n";
  struct Case {
    std::string label;
    std::string request;
  };
  std::vector<Case> cases = {
      {"good Host, then a foreign one", "GET /api/v1/me HTTP/1.1\r\n" + good + foreign + "\r\n"},
      {"foreign Host, then a good one", "GET /api/v1/me HTTP/1.1\r\n" + foreign + good + "\r\n"},
      {"the good Host twice", "GET /api/v1/me HTTP/1.1\r\n" + good + good + "\r\n"},
      {"absolute-form target", "GET http://evil.example/api/v1/me HTTP/1.1\r\n" + good + "\r\n"},
      {"absolute-form to itself", "GET http://127.0.0.1:" + port + "/api/v1/me HTTP/1.1\r\n" + good + "\r\n"},
      {"authority-form CONNECT", "CONNECT evil.example:443 HTTP/1.1\r\n" + good + "\r\n"},
      {"asterisk-form", "OPTIONS * HTTP/1.1\r\n" + good + "\r\n"},
      {"userinfo-looking target", "GET @evil.example:80/x HTTP/1.1\r\n" + good + "\r\n"},
  };
  for (const std::string& host : {"localhost.:" + port, "127.1:" + port, "2130706433:" + port,
                                  "[::ffff:127.0.0.1]:" + port, "user@127.0.0.1:" + port,
                                  "127.0.0.1:" + port + "@evil.example", "0x7f.0.0.1:" + port,
                                  "127.0.0.1.:" + port}) {
    cases.push_back({"Host " + host, "GET /api/v1/me HTTP/1.1\r\nHost: " + host + "\r\n\r\n"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string req = c.request;
    req.insert(req.size() - 2, "Connection: close\r\n");
    const int status = raw_request(port_, req).status;
    EXPECT_TRUE(status == 400 || status == 403) << status;
    EXPECT_TRUE(take_seen().empty());
  }
  // The server still answers its own page.
  EXPECT_EQ(get("/healthz").status, 200);
}

TEST_F(LoopbackServer, BodiesUpToTwoMebibytesReachTheHandler) {
  const std::string at_limit(2u << 20, 'x');
  auto r = get("/api/v1/upload", "POST", "", at_limit);
  EXPECT_EQ(r.status, 299);
  auto seen = take_seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body.size(), at_limit.size());
}

TEST_F(LoopbackServer, ChunkedBodyOverTheLimitIs413) {
  const std::string chunk(1u << 20, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  std::string req = "POST /api/v1/upload HTTP/1.1\r\nHost: " + host_ + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) req += size_line + chunk + "\r\n";
  req += "0\r\n\r\n";
  auto r = raw_request(port_, req);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(r.body.ends_with("length limit exceeded")) << r.body;
  EXPECT_TRUE(take_seen().empty());
}

// The parser reports an announced length over the limit while reading the head.
TEST_F(LoopbackServer, DeclaredBodyOverTheLimitIs413) {
  const std::string big((2u << 20) + 1, 'x');
  auto r = get("/api/v1/upload", "POST", "", big);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(LoopbackServer, GarbageRequestsDoNotStopTheServer) {
  for (const char* junk : {"NOT HTTP AT ALL\r\n\r\n", "\r\n\r\n", "GET\r\n\r\n", "\x16\x03\x01\x02\x00\x01\x00"}) {
    SCOPED_TRACE(junk);
    const int status = raw_request(port_, junk).status;
    EXPECT_TRUE(status == 0 || status == 400) << status;
  }
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(get("/healthz").status, 200);
}

TEST(LoopbackStart, TakenPortFailsAtOnceWithTheBindText) {
  LoopbackProxyParams first;
  first.port = 0;
  first.threads = 1;
  auto a = start_loopback_proxy(std::move(first));
  ASSERT_TRUE(a.ok()) << a.error();
  const std::uint16_t port = (*a)->port();

  LoopbackProxyParams second;
  second.port = port;
  second.threads = 1;
  auto b = start_loopback_proxy(std::move(second));
  ASSERT_FALSE(b.ok());
  const std::string want = "回环代理 " + std::to_string(port) + " 起不来（端口被占？）: ";
  EXPECT_TRUE(b.error().starts_with(want)) << b.error();
  EXPECT_GT(b.error().size(), want.size());
  EXPECT_EQ(b.error().find("cannot listen"), std::string::npos) << "only the OS text follows";
}

TEST(LoopbackStart, UnwiredForwardersAnswer502) {
  LoopbackProxyParams p;
  p.port = 0;
  p.threads = 1;
  auto s = start_loopback_proxy(std::move(p));
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string host = "127.0.0.1:" + std::to_string((*s)->port());
  for (const char* target : {"/api/x", "/llm/x", "/missing"}) {
    SCOPED_TRACE(target);
    const std::string req = std::string("GET ") + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(raw_request((*s)->port(), req).status, 502);
  }
}

TEST(LoopbackStart, NoSuccessfulConnectionGivesTheUnreachableText) {
  LoopbackProxyParams p;
  p.port = 0;
  p.threads = 1;
  p.timings.connect_attempts = 0;
  auto s = start_loopback_proxy(std::move(p));
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("回环代理 ")) << s.error();
  EXPECT_TRUE(s.error().ends_with(" 5 秒内不可连")) << s.error();
}

}  // namespace
}  // namespace pellix::proxy
