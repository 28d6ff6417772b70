#include "src/node/browser/stock_page.hpp"

#include "src/node/browser/browser_tasks.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/cloud/node_services.hpp"
#include "tests/node/browser/browser_fixture.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::browser::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

// The warm-up runs once per process: its scenario has a process of its own.
TEST(StockWarmupChild, OncePerProcessAndAnewAfterAKillAll) {
  PELLIX_ONLY_AS_CHILD("PELLIX_WARMUP_CHILD");
  pellix::node::testing::StderrTap log;
  pellix::testing::TempDir root{"pellix-browser-test-"};
  FakeOrigin stock;
  stock.on("/", [](const net::ServerRequest&) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "xq_a_token=t0k; Path=/"}};
    r.body = "<title>home</title>";
    return r;
  });
  stock.on("/v5/quote", [](const net::ServerRequest& req) {
    const std::string* cookie = net::find_header(req.headers, "Cookie");
    FakeReply r;
    r.status = cookie && cookie->find("xq_a_token=t0k") != std::string::npos ? 200 : 403;
    r.body = "q";
    return r;
  });
  const std::string base = "http://stock.test:" + std::to_string(stock.port());
  BrowserSettings s = test_settings(root.path());
  s.stock_home_url = base + "/";
  set_browser_settings(s);
  install_browser_services();
  auto homes = [&] {
    int n = 0;
    for (const auto& r : stock.requests()) n += r.path == "/";
    return n;
  };

  const auto launches = browser_launch_count();
  for (int connect = 0; connect < 3; ++connect) node_services()->start_stock_warmup();  // as each link-up does
  ASSERT_TRUE(log.wait_for("[browser] 股票页预热完成", 20s));
  for (int connect = 0; connect < 2; ++connect) node_services()->start_stock_warmup();
  auto first = node_services()->run_browser_task("xq_fetch", Json{{"url", base + "/v5/quote"}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["status"], 200);
  EXPECT_EQ(homes(), 1);
  EXPECT_EQ(browser_launch_count() - launches, 1u);

  node_services()->sweep_automation_browsers(true);  // as the program's exit does
  EXPECT_TRUE(entries_of(root.path()).empty()) << "the swept page's profile is removed";
  auto again = node_services()->run_browser_task("xq_fetch", Json{{"url", base + "/v5/quote"}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["status"], 200);
  EXPECT_EQ(homes(), 2);
  EXPECT_EQ(browser_launch_count() - launches, 2u);
  node_services()->sweep_automation_browsers(true);
}

TEST(StockWarmupTest, OncePerProcessAndAnewAfterAKillAll) {
  EXPECT_EQ(run_self("StockWarmupChild.*", {"PELLIX_WARMUP_CHILD=1"}), 0);
}

}  // namespace
}  // namespace pellix::node::browser::testing
