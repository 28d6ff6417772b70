#include "src/node/browser/browser_tasks.hpp"

#include <future>
#include <thread>

#include "src/node/browser/launcher.hpp"
#include "src/node/browser/sweep.hpp"
#include "src/node/cloud/task_thread.hpp"
#include "tests/node/browser/browser_fixture.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::browser::testing {
namespace {

using pellix::node::testing::CloudFixture;
using pellix::node::testing::NodeFiles;
using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

FakeReply html(std::string body) {
  FakeReply r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

// The real task thread against a fake agent-session server, with the real
// browser services installed over the recorders.
class BrowserTaskTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    settings = test_settings(root.path());
    settings.stock_home_url = "http://stock.test:" + std::to_string(stock.port()) + "/";
    set_browser_settings(settings);
    install_browser_services();
    server.on("/node/tasks/{*rest}", [](const net::ServerRequest&) { return FakeReply{}; });
    stock.on("/", [](const net::ServerRequest&) {
      FakeReply r = html("<title>home</title>");
      r.headers.push_back({"Set-Cookie", "xq_a_token=t0k; Path=/"});
      return r;
    });
    stock.on("/v5/quote", [](const net::ServerRequest& req) {
      const std::string* cookie = net::find_header(req.headers, "Cookie");
      FakeReply r;
      if (!cookie || cookie->find("xq_a_token=t0k") == std::string::npos) {
        r.status = 403;
        r.body = "blocked";
      } else {
        r.body = R"({"symbol":"SH600000","price":"8.1"})";
      }
      return r;
    });
    NodeFiles files;
    files.base_url = server.url();
    files.browser_tasks = true;
    ctx = make_node(files);
  }
  void TearDown() override {
    sweep_browsers(SweepSpec{true, std::nullopt, root.path(), 1s});
    set_browser_settings({});
    CloudFixture::TearDown();
  }

  // The task's final report (done or failed).
  Json run_task(const std::string& id, const std::string& type, const Json& payload) {
    run_node_task(ctx, id, type, payload, node::ReportTimings{.report_timeout = 5s});
    Json last;
    for (const auto& r : server.requests())
      if (r.path == "/node/tasks/" + id + "/events") last = parse_json(r.body).value_or(Json());
    return last;
  }

  std::string stock_url(const std::string& path) { return "http://stock.test:" + std::to_string(stock.port()) + path; }
  std::string exchange_url(const std::string& path) {
    return "http://exchange.test:" + std::to_string(exchange.port()) + path;
  }
  int requests_to(const FakeOrigin& o, const std::string& path) {
    int n = 0;
    for (const auto& r : o.requests()) n += r.path == path;
    return n;
  }

  pellix::testing::TempDir root{"pellix-browser-test-"};
  BrowserSettings settings;
  FakeOrigin server, stock, exchange;
  NodeCtxPtr ctx;
};

TEST_F(BrowserTaskTest, XqFetchUsesTheHomePageCookieAndConcurrentFetchesShareOneStart) {
  const auto launches = browser_launch_count();
  auto a = std::async(std::launch::async, [&] { return run_task("t-a", "xq_fetch", {{"url", stock_url("/v5/quote")}}); });
  auto b = std::async(std::launch::async, [&] { return run_task("t-b", "xq_fetch", {{"url", stock_url("/v5/quote")}}); });
  for (Json done : {a.get(), b.get()}) {
    ASSERT_EQ(done["status"], "done") << done;
    EXPECT_EQ(done["result"]["ok"], true);
    EXPECT_EQ(done["result"]["status"], 200);
    EXPECT_EQ(done["result"]["text"], R"({"symbol":"SH600000","price":"8.1"})");
  }
  const Json again = run_task("t-c", "xq_fetch", {{"url", stock_url("/v5/quote")}});
  EXPECT_EQ(again["status"], "done") << again;
  EXPECT_EQ(browser_launch_count() - launches, 1u);
  EXPECT_EQ(requests_to(stock, "/"), 1);
  const auto profiles = entries_of(root.path());
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(profiles[0].starts_with("pellix-xq-")) << profiles[0];
}

TEST_F(BrowserTaskTest, AddressesOffTheListLaunchNothing) {
  const auto launches = browser_launch_count();
  struct Case {
    const char* type;
    Json payload;
    std::string error;
  };
  const std::string lan = "http://192.168.1.10/";
  const std::string other = "https://evil.example/";
  const Case cases[] = {
      {"xq_fetch", {{"url", "file:///etc/passwd"}}, "这个地址不在浏览器任务的站点名单里，不开: file:///etc/passwd"},
      {"xq_fetch", {{"url", other}}, "这个地址不在浏览器任务的站点名单里，不开: " + other},
      {"xq_fetch", {{"url", exchange_url("/")}}, "这个地址不在浏览器任务的站点名单里，不开: " + exchange_url("/")},
      {"monitor.fetch", {{"url", lan}}, "这个地址不在浏览器任务的站点名单里，不开: " + lan},
      {"monitor.fetch", {{"url", stock_url("/")}}, "这个地址不在浏览器任务的站点名单里，不开: " + stock_url("/")},
      {"monitor.fetch", {{"url", 7}}, "浏览器任务缺 url"},
      {"xq_fetch", Json::object(), "浏览器任务缺 url"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Json r = run_task("r-" + std::to_string(++n), c.type, c.payload);
    EXPECT_EQ(r["status"], "failed");
    EXPECT_EQ(r["error"], c.error) << r;
  }
  EXPECT_EQ(browser_launch_count(), launches);
  EXPECT_EQ(node_services()->run_browser_task("x", Json::object()).error(), "未知任务类型: x");
}

TEST_F(BrowserTaskTest, MonitorFetchReturnsTheBuiltPageAndLeavesNothing) {
  exchange.on("/notice", [](const net::ServerRequest&) {
    return html(
        "<title>t</title><body></body><script>"
        "alert('一条弹窗');"
        "const answers = [confirm('确定?'), prompt('名字?')];"
        "document.body.innerHTML = '<ul><li>新品种上市公告</li></ul>';"
        "document.title = '公告 ' + JSON.stringify(answers);"
        "</script>");
  });
  const Json r = run_task("m-1", "monitor.fetch", {{"url", exchange_url("/notice")}});
  ASSERT_EQ(r["status"], "done") << r;
  EXPECT_EQ(r["result"]["ok"], true);
  EXPECT_EQ(r["result"]["url"], exchange_url("/notice"));
  EXPECT_EQ(r["result"]["title"], "公告 [false,null]");
  EXPECT_NE(r["result"]["html"].get<std::string>().find("<li>新品种上市公告</li>"), std::string::npos);
  EXPECT_TRUE(none_naming(root.path().string()));
  EXPECT_TRUE(entries_of(root.path()).empty());
}

TEST_F(BrowserTaskTest, ASilentSiteFailsAtTheLimitAndItsBrowserIsClosed) {
  settings.timings.load = 700ms;
  set_browser_settings(settings);
  exchange.on("/slow", [](const net::ServerRequest&) {
    FakeReply r = html("late");
    r.delay = 5s;
    return r;
  });
  const auto started = std::chrono::steady_clock::now();
  const Json r = run_task("m-2", "monitor.fetch", {{"url", exchange_url("/slow")}});
  EXPECT_EQ(r["status"], "failed");
  EXPECT_EQ(r["error"], "页面没在时限内加载完: " + exchange_url("/slow"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_TRUE(none_naming(root.path().string()));
  EXPECT_TRUE(entries_of(root.path()).empty());
}

TEST_F(BrowserTaskTest, APageResultOver8MiBFailsInsideThePage) {
  exchange.on("/big", [](const net::ServerRequest&) {
    return html("<body><script>document.body.append('a'.repeat(8388608));</script></body>");
  });
  const Json r = run_task("m-3", "monitor.fetch", {{"url", exchange_url("/big")}});
  EXPECT_EQ(r["status"], "failed");
  EXPECT_EQ(r["error"], "页面结果超过 8MB");
}

}  // namespace
}  // namespace pellix::node::browser::testing
