#include "src/node/tools/web_fetch.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <boost/asio/thread_pool.hpp>

#include "src/base/text_template.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"
#include "tests/node/tools/raw_listener.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/test_pki.hpp"

namespace pellix::tools {
namespace {

namespace ip = boost::asio::ip;
using namespace std::chrono_literals;
using testing::FakeOrigin;
using testing::FakeReply;

// The agent's front door: dispatch in default mode with the product's resolver and policy.
class WebFetchGuardTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    auto b = std::make_shared<ToolBackends>();
    b->web_fetch = &web_fetch_tool;
    ctx_.backends = b;
    write_config({.mode = "default"});
  }
};

TEST_F(WebFetchGuardTest, LocalTargetsAreRefusedBeforeAnyConnection) {
  RawListener server;
  const std::string port = std::to_string(server.port());
  struct Case {
    Json args;
    std::string want;
  };
  const Case cases[] = {
      {Json{{"url", "HTTP://127.0.0.1:" + port + "/"}}, std::string(texts::kOnlyHttp)},
      {Json::object(), std::string(texts::kOnlyHttp)},
      {Json{{"url", 5}}, std::string(texts::kOnlyHttp)},
      {Json{{"url", "   "}}, std::string(texts::kOnlyHttp)},
      {Json{{"url", "ftp://127.0.0.1:" + port + "/"}}, std::string(texts::kOnlyHttp)},
      {Json{{"url", "http://user:pw@localhost:" + port + "/"}}, fill(texts::kHostNotPublic, "localhost")},
      {Json{{"url", " http://127.0.0.1:" + port + "/ "}}, fill(texts::kHostNotPublic, "127.0.0.1")},
      {Json{{"url", "http://[::1]:" + port + "/"}}, fill(texts::kHostNotPublic, "[")},
      {Json{{"url", "http://intranet:" + port + "/"}}, fill(texts::kHostNotPublic, "intranet")},
      // Not literals to the guard, numeric to the resolver: refused after resolution.
      {Json{{"url", "http://127.1:" + port + "/"}}, fill(texts::kResolvedPrivate, "127.1")},
      {Json{{"url", "http://0x7f.0.0.1:" + port + "/"}}, fill(texts::kResolvedPrivate, "0x7f.0.0.1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.args));
    EXPECT_EQ(refusal("web_fetch", c.args), c.want);
  }
  EXPECT_EQ(server.connections(), 0);
}

// Tests count exactly 127.0.0.1 as public; every other address keeps the product's rule.
bool test_policy(const IpAddress& a) { return a != ip::make_address("127.0.0.1") && is_non_public_ip(a); }

IpAddress addr(const char* text) { return ip::make_address(text); }

class WebFetchSeamTest : public ::testing::Test {
 protected:
  // Each lookup of a name takes its next answer; the last one stays.
  void answer(const std::string& host, std::vector<std::vector<IpAddress>> answers) {
    std::lock_guard lk(mu_);
    answers_[host] = std::deque<std::vector<IpAddress>>(answers.begin(), answers.end());
  }
  int lookups() {
    std::lock_guard lk(mu_);
    return lookups_;
  }

  FetchNetwork network(std::string ca_file = {}) {
    FetchNetwork n;
    n.resolve = [this](const std::string& host) -> Result<std::vector<IpAddress>> {
      std::lock_guard lk(mu_);
      ++lookups_;
      auto it = answers_.find(host);
      if (it == answers_.end()) return fail("no such name");
      std::vector<IpAddress> out = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      return out;
    };
    n.non_public = &test_policy;
    n.extra_ca_file = std::move(ca_file);
    return n;
  }

  ToolOutcome fetch(const std::string& url, WebFetchTimings timings = {}, std::string ca_file = {}) {
    return testing::run_co(pool_.get_executor(),
                           web_fetch_with(Json{{"url", url}}, network(std::move(ca_file)), timings, pool_.get_executor()),
                           60s);
  }
  std::string refusal(const std::string& url, WebFetchTimings timings = {}, std::string ca_file = {}) {
    const ToolOutcome out = fetch(url, timings, std::move(ca_file));
    EXPECT_FALSE(out.ok) << dump_json(out.value);
    return out.error;
  }
  Json page(const std::string& url, std::string ca_file = {}) {
    const ToolOutcome out = fetch(url, {}, std::move(ca_file));
    EXPECT_TRUE(out.ok) << out.error;
    return out.value;
  }
  std::string url(const std::string& host, std::string_view path = "/") {
    return "http://" + host + ":" + std::to_string(origin_.port()) + std::string(path);
  }
  void serve(const std::string& path, FakeReply reply) {
    origin_.on(path, [reply](const net::ServerRequest&) { return reply; });
  }

  void SetUp() override { answer("pages.test", {{addr("127.0.0.1")}}); }

  boost::asio::thread_pool pool_{4};
  FakeOrigin origin_;
  std::mutex mu_;
  std::map<std::string, std::deque<std::vector<IpAddress>>> answers_;
  int lookups_ = 0;
};

TEST_F(WebFetchSeamTest, RedirectsAndStatuses) {
  serve("/moved", {301, {{"Location", "/elsewhere"}}, ""});
  serve("/found", {302, {{"Location", "https://other.example/x?y=1"}}, ""});
  serve("/same", {304, {}, ""});
  serve("/odd-location", {307, {{"Location", "/caf\xc3\xa9"}}, ""});
  serve("/missing", {404, {}, "gone"});
  serve("/weird", {599, {}, ""});
  struct Case {
    const char* path;
    std::string want;
  };
  const Case cases[] = {
      {"/moved", fill(texts::kRedirectRelative, "301 Moved Permanently")},
      {"/found", fill(texts::kRedirectAbsolute, "https://other.example/x?y=1")},
      {"/same", fill(texts::kRedirectNoTarget, "304 Not Modified")},
      {"/odd-location", fill(texts::kRedirectNoTarget, "307 Temporary Redirect")},
      {"/missing", fill(texts::kPageStatus, "404 Not Found")},
      {"/weird", fill(texts::kPageStatus, "599 <unknown status code>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusal(url("pages.test", c.path)), c.want);
  }
  // Nothing was followed: one request per fetch.
  EXPECT_EQ(origin_.requests().size(), std::size(cases));
}

TEST_F(WebFetchSeamTest, ContentTypesAndText) {
  serve("/html", {200, {{"Content-Type", "text/html; charset=gbk"}}, "<style>b{}</style><p>Hi \xff there</p><script>x</script>"});
  serve("/upper", {200, {{"Content-Type", "TEXT/HTML"}}, "<p>raw</p>"});
  serve("/plain", {200, {{"Content-Type", "text/plain"}}, "<p>as is</p>"});
  serve("/none", {200, {}, "<p>no type</p>"});
  serve("/empty", {204, {{"Content-Type", "text/html"}}, ""});
  serve("/long", {200, {{"Content-Type", "text/plain"}}, std::string(70'000, 'x')});
  struct Case {
    const char* path;
    std::string text;
  };
  const Case cases[] = {
      {"/html", "Hi \xef\xbf\xbd there"},
      {"/upper", "<p>raw</p>"},
      {"/plain", "<p>as is</p>"},
      {"/none", "<p>no type</p>"},
      {"/empty", ""},
      {"/long", std::string(65'536, 'x') + "…（已截断）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string u = url("pages.test", c.path);
    EXPECT_EQ(page(u), (Json{{"text", c.text}, {"url", u}}));
  }
}

TEST_F(WebFetchSeamTest, WechatArticlesByHost) {
  const std::string article =
      R"(<h1>标题</h1><div id="js_content"><p>文章正文内容</p></div><i class="mp-pay-preview-filter"></i>)";
  serve("/s/a", {200, {{"Content-Type", "text/html"}}, article});
  answer("mp.weixin.qq.com", {{addr("127.0.0.1")}});
  EXPECT_EQ(page(url("mp.weixin.qq.com", "/s/a"))["text"], std::string(texts::kPaidArticleNotice) + "\n文章正文内容");
  EXPECT_EQ(page(url("pages.test", "/s/a"))["text"], "标题 文章正文内容");
}

TEST_F(WebFetchSeamTest, TheRequestCarriesNoCredential) {
  serve("/", {200, {{"Content-Type", "text/plain"}}, "ok"});
  ASSERT_TRUE(fetch(url("pages.test")).ok);
  const auto reqs = origin_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].body, "");
  const std::string* ua = net::find_header(reqs[0].headers, "user-agent");
  ASSERT_NE(ua, nullptr);
  EXPECT_EQ(*ua, texts::kFetchUserAgent);
  for (const char* h : {"cookie", "authorization", "x-node-token", "accept-encoding", "proxy-authorization"}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(net::find_header(reqs[0].headers, h), nullptr);
  }
}

TEST_F(WebFetchSeamTest, BodyLimitCountsBytesAsTheyArrive) {
  serve("/exact", {200, {{"Content-Type", "text/plain"}}, std::string(kFetchBodyLimit, 'a')});
  serve("/over", {200, {{"Content-Type", "text/plain"}}, std::string(kFetchBodyLimit + 1, 'a')});
  EXPECT_EQ(page(url("pages.test", "/exact"))["text"], std::string(kFetchTextLimit, 'a') + "…（已截断）");
  EXPECT_EQ(refusal(url("pages.test", "/over")), texts::kPageTooLarge);

  // A gigabyte announced: the transfer stops soon after the limit, most of it never sent.
  std::atomic<std::size_t> sent{0};
  RawListener huge("127.0.0.1", [&](int fd) {
    if (!RawListener::read_head(fd)) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1073741824\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string piece(64 << 10, 'z');
    for (std::size_t total = 0; total < (1u << 30); total += piece.size()) {
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
      sent += piece.size();
    }
  });
  EXPECT_EQ(refusal("http://pages.test:" + std::to_string(huge.port()) + "/"), texts::kPageTooLarge);
  EXPECT_LT(sent.load(), std::size_t{64} << 20);
}

TEST_F(WebFetchSeamTest, StalledServerEndsAtTheScaledLimit) {
  RawListener stall("127.0.0.1", [](int fd) { RawListener::drain(fd); });
  const std::string err = refusal("http://pages.test:" + std::to_string(stall.port()) + "/", {500ms, 300ms});
  EXPECT_TRUE(err.starts_with(fill(texts::kFetchFailed, ""))) << err;

  // A body that stops arriving is a read failure.
  RawListener half("127.0.0.1", [](int fd) {
    if (!RawListener::read_head(fd)) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    RawListener::drain(fd);
  });
  const std::string cut = refusal("http://pages.test:" + std::to_string(half.port()) + "/", {500ms, 300ms});
  EXPECT_TRUE(cut.starts_with(fill(texts::kBodyUnreadable, ""))) << cut;
}

TEST_F(WebFetchSeamTest, TlsIsVerified) {
  FakeOrigin secure({.tls = true});
  secure.on("/", [](const net::ServerRequest&) { return FakeReply{200, {{"Content-Type", "text/plain"}}, "secret"}; });
  answer("127.0.0.1", {{addr("127.0.0.1")}});
  const std::string u = "https://127.0.0.1:" + std::to_string(secure.port()) + "/";
  const std::string err = refusal(u);
  EXPECT_TRUE(err.starts_with(fill(texts::kFetchFailed, ""))) << err;
  EXPECT_EQ(page(u, testing::TestPki::get().ca_file)["text"], "secret");
}

TEST_F(WebFetchSeamTest, RebindingNamesGainNothing) {
  serve("/", {200, {{"Content-Type", "text/plain"}}, "from the checked address"});
  // The same port on 127.0.0.2: where a second lookup by the client would lead.
  RawListener second("127.0.0.2", {}, origin_.port());
  const std::string port = std::to_string(origin_.port());
  answer("flip.test", {{addr("127.0.0.1")}, {addr("127.0.0.2")}});
  EXPECT_EQ(page("http://flip.test:" + port + "/")["text"], "from the checked address");
  EXPECT_EQ(lookups(), 1);

  answer("both.test", {{addr("127.0.0.1"), addr("127.0.0.2")}});
  EXPECT_EQ(refusal("http://both.test:" + port + "/"), fill(texts::kResolvedPrivate, "both.test"));
  answer("none.test", {{}});
  EXPECT_EQ(refusal("http://none.test:" + port + "/"), fill(texts::kHostUnresolved, "none.test"));
  EXPECT_EQ(refusal("http://unknown.test:" + port + "/"), fill(texts::kHostUnresolved, "unknown.test"));
  EXPECT_EQ(second.connections(), 0);
  EXPECT_EQ(origin_.requests().size(), 1u);
}

TEST_F(WebFetchSeamTest, ProxySettingsAreIgnored) {
  serve("/", {200, {{"Content-Type", "text/plain"}}, "direct"});
  RawListener proxy;
  const std::string p = "http://127.0.0.1:" + std::to_string(proxy.port());
  testing::ScopedEnv env;
  for (const char* name : {"http_proxy", "https_proxy", "ALL_PROXY", "all_proxy", "HTTPS_PROXY"}) env.set(name, p);
  env.unset("no_proxy").unset("NO_PROXY");
  EXPECT_EQ(page(url("pages.test"))["text"], "direct");
  EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(WebFetchSeamTest, UrlThatReadsTwoWaysIsRefused) {
  serve("/", {200, {}, "x"});
  // The guard checks the fully lower-cased name; the client would connect by its own reading.
  answer("äbc.test", {{addr("127.0.0.1")}});
  EXPECT_EQ(refusal("http://ÄBC.test:" + std::to_string(origin_.port()) + "/"),
            fill(texts::kFetchFailed, texts::kAmbiguousHost));
  EXPECT_TRUE(origin_.requests().empty());
  // A URL the client cannot send fails like a transport failure.
  const std::string spaced = refusal(url("pages.test", "/a b"));
  EXPECT_TRUE(spaced.starts_with(fill(texts::kFetchFailed, ""))) << spaced;
}

}  // namespace
}  // namespace pellix::tools
