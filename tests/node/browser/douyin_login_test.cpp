#include "src/node/browser/douyin_login.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "src/base/text_template.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/browser/sweep.hpp"
#include "src/node/browser/texts.hpp"
#include "src/node/douyin_login_state.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/tools/douyin_profile.hpp"
#include "src/platform/browser_profile_user.hpp"
#include "tests/node/browser/browser_fixture.hpp"
#include "tests/node/browser/xvfb.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::browser::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

constexpr const char* kSecret = "SeCrEt-login-value-4711";

// What the account hooks received.
struct AccountCalls {
  std::mutex mu;
  std::vector<std::string> ok;                                  // "id|platform|nickname|avatar"
  std::vector<std::tuple<std::string, bool, std::string, std::uint32_t>> checks;
  std::string all() {
    std::lock_guard lk(mu);
    std::string out;
    for (auto& o : ok) out += o + "\n";
    for (auto& [id, good, note, n] : checks) out += id + "|" + note + "|" + std::to_string(n) + "\n";
    return out;
  }
};

// The Douyin site: its home page sets (or removes) the login cookie; in "scan"
// mode the page polls, and the cookie comes with a poll once the scan is due.
class DouyinSite {
 public:
  enum class Mode { LoggedIn, LoggedOut, Scan };
  DouyinSite() {
    site.on("/", [this](const net::ServerRequest&) {
      FakeReply r;
      r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      r.body = "<title>抖音</title><body>扫码登录</body>";
      switch (mode.load()) {
        case Mode::LoggedIn:
          r.headers.push_back({"Set-Cookie", std::string("sessionid=") + kSecret + "; Domain=.douyin.test; Path=/"});
          r.headers.push_back({"Set-Cookie", "ttwid=t1; Domain=.douyin.test; Path=/"});
          break;
        case Mode::LoggedOut:
          r.headers.push_back({"Set-Cookie", "sessionid=; Max-Age=0; Domain=.douyin.test; Path=/"});
          r.headers.push_back({"Set-Cookie", "ttwid=t1; Domain=.douyin.test; Path=/"});
          break;
        case Mode::Scan:
          r.headers.push_back({"Set-Cookie", "sessionid=; Max-Age=0; Domain=.douyin.test; Path=/"});
          r.body += "<script>setInterval(() => fetch('/scan'), 100);</script>";
          break;
      }
      return r;
    });
    site.on("/scan", [this](const net::ServerRequest&) {
      FakeReply r;
      if (std::chrono::steady_clock::now() >= scan_at.load())
        r.headers.push_back({"Set-Cookie", std::string("sessionid=") + kSecret + "; Domain=.douyin.test; Path=/"});
      return r;
    });
  }
  std::string home() const { return "http://www.douyin.test:" + std::to_string(site.port()) + "/"; }
  // True once the login page polls: its window is up and the login waits for the scan.
  bool wait_polling() {
    return site.request_log().wait_until([](const pellix::testing::RecordedRequest& r) { return r.path == "/scan"; },
                                         20s);
  }

  FakeOrigin site;
  std::atomic<Mode> mode{Mode::LoggedIn};
  std::atomic<std::chrono::steady_clock::time_point> scan_at{std::chrono::steady_clock::time_point::max()};
};

// The Douyin profile slot is set once per process: these scenarios run in a
// process of their own, which fills it from its first test on.
class DouyinChild : public BrowserFixture {
 protected:
  static void SetUpTestSuite() {
    static pellix::testing::TempDir node_dir{"pellix-browser-test-"};
    set_douyin_profile_chooser([](const fs::path& dir) { return dir / "profiles" / "douyin"; });
    fill_douyin_profile_slot(node_dir.path());
  }
  void SetUp() override {
    BrowserFixture::SetUp();
    settings = test_settings(root.path());
    settings.douyin_home_url = site.home();
    set_browser_settings(settings);
    calls = std::make_shared<AccountCalls>();
    set_account_record_hooks(
        [c = calls](std::string_view id, std::string_view platform, std::string_view nick, std::string_view avatar) {
          std::lock_guard lk(c->mu);
          c->ok.push_back(std::string(id) + "|" + std::string(platform) + "|" + std::string(nick) + "|" +
                          std::string(avatar));
        },
        [c = calls](std::string_view id, bool ok, std::string_view note, std::uint32_t n) {
          std::lock_guard lk(c->mu);
          c->checks.emplace_back(std::string(id), ok, std::string(note), n);
        });
  }
  void TearDown() override {
    set_account_record_hooks({}, {});
    sweep_browsers(SweepSpec{true, douyin_profile_slot(), root.path(), 1s});
    BrowserFixture::TearDown();
  }
  Result<Json> refresh() { return run(douyin_cookie_refresh()); }
  std::string seen(const Result<Json>& r) { return r.ok() ? dump_json(*r) : r.error(); }

  pellix::node::testing::StderrTap log;
  BrowserSettings settings;
  DouyinSite site;
  std::shared_ptr<AccountCalls> calls;
};

TEST_F(DouyinChild, RefreshRecordsTheLoginAndCountsFailuresUntilASuccess) {
  PELLIX_ONLY_AS_CHILD("PELLIX_DOUYIN_CHILD");
  std::string everything;
  auto ok = refresh();
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (Json{{"keys", 2}, {"ok", true}}));
  EXPECT_EQ(calls->ok, std::vector<std::string>{"douyin:main|douyin||"});
  EXPECT_EQ(douyin_check_failures().count(), 0u);
  EXPECT_EQ(douyin_login_record().get().keys, (std::vector<std::string>{"sessionid", "ttwid"}));
  everything += seen(ok);

  site.mode = DouyinSite::Mode::LoggedOut;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto r = refresh();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), texts::kDouyinLoggedOut);
    std::lock_guard lk(calls->mu);
    ASSERT_EQ(calls->checks.size(), n);
    EXPECT_EQ(calls->checks.back(), std::make_tuple(std::string("douyin:main"), false,
                                                    std::string(texts::kDouyinLoggedOut), n));
  }
  site.mode = DouyinSite::Mode::LoggedIn;
  auto back = refresh();
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(douyin_check_failures().count(), 0u);
  EXPECT_EQ(calls->ok.size(), 2u);
  everything += seen(back) + calls->all();
  for (const auto& l : log.node_lines()) everything += l + "\n";
  EXPECT_EQ(everything.find(kSecret), std::string::npos) << everything;
}

TEST_F(DouyinChild, QrLoginWithADelayedCookieWhileARefreshAndAResetAreTurnedAway) {
  PELLIX_ONLY_AS_CHILD("PELLIX_DOUYIN_CHILD");
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  settings.display = x.display();
  set_browser_settings(settings);
  site.mode = DouyinSite::Mode::Scan;
  site.scan_at = std::chrono::steady_clock::now() + 4s;
  const fs::path profile = *douyin_profile_slot();

  auto login = std::async(std::launch::async, [&] { return run(douyin_qr_login()); });
  ASSERT_TRUE(site.wait_polling());
  ASSERT_TRUE(platform::browser_on_profile(profile));
  const std::string shot = screenshot(x.display(), "douyin-qr-login.png");
  std::fprintf(stderr, "[browser-test] screenshot of the login window: %s\n", shot.c_str());

  const auto launches = browser_launch_count();
  auto busy = refresh();
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), texts::kDouyinProfileBusy);
  auto second = run(douyin_qr_login());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), texts::kQrLoginBusy);
  EXPECT_EQ(browser_launch_count(), launches);
  Status reset = tools::reset_douyin_login();
  EXPECT_FALSE(reset.ok()) << "the open login window holds the profile";
  EXPECT_TRUE(fs::exists(profile / "Default"));

  auto done = login.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["ok"], true);
  EXPECT_EQ((*done)["keys"], 1);
  EXPECT_TRUE(log.wait_for("[browser] 扫码登录成功（1 键），profile 已存"));
  EXPECT_EQ(calls->ok, std::vector<std::string>{"douyin:main|douyin||"});
  EXPECT_TRUE(calls->checks.empty()) << "a refused refresh or second login counts nothing";
  std::string everything = seen(done) + calls->all();
  for (const auto& l : log.node_lines()) everything += l + "\n";
  EXPECT_EQ(everything.find(kSecret), std::string::npos) << everything;
}

TEST_F(DouyinChild, QrLoginWithoutAScanOrWithItsWindowClosed) {
  PELLIX_ONLY_AS_CHILD("PELLIX_DOUYIN_CHILD");
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  settings.display = x.display();
  settings.timings.qr_scan = 1500ms;
  set_browser_settings(settings);
  site.mode = DouyinSite::Mode::Scan;
  douyin_check_failures().clear();

  auto timeout = run(douyin_qr_login());
  ASSERT_FALSE(timeout.ok());
  EXPECT_EQ(timeout.error(), texts::kQrLoginTimeout);

  settings.timings.qr_scan = 20s;
  set_browser_settings(settings);
  const fs::path profile = *douyin_profile_slot();
  auto login = std::async(std::launch::async, [&] { return run(douyin_qr_login()); });
  const auto polls = site.site.requests().size();
  ASSERT_TRUE(site.site.wait_for_requests(polls + 1, 20s));
  std::optional<std::int64_t> browser = platform::browser_on_profile(profile);
  ASSERT_TRUE(browser);
  ::kill(static_cast<pid_t>(*browser), SIGTERM);  // the user closes the window
  auto closed = login.get();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), texts::kQrWindowClosed);

  std::lock_guard lk(calls->mu);
  ASSERT_EQ(calls->checks.size(), 2u);
  EXPECT_EQ(calls->checks[0], std::make_tuple(std::string("douyin:main"), false,
                                              std::string(texts::kQrLoginTimeout), 1u));
  EXPECT_EQ(calls->checks[1], std::make_tuple(std::string("douyin:main"), false,
                                              std::string(texts::kQrWindowClosed), 2u));
}

TEST(DouyinEmptySlotChild, BothFailBeforeAnyLaunch) {
  PELLIX_ONLY_AS_CHILD("PELLIX_DOUYIN_EMPTY_CHILD");
  const auto launches = browser_launch_count();
  auto r = run_on_browser_runtime(douyin_cookie_refresh(), "crashed");
  EXPECT_EQ(r.error(), texts::kProfileSlotEmpty);
  auto q = run_on_browser_runtime(douyin_qr_login(), "crashed");
  EXPECT_EQ(q.error(), texts::kProfileSlotEmpty);
  EXPECT_EQ(browser_launch_count(), launches);
  EXPECT_EQ(douyin_check_failures().count(), 0u);
}

TEST(DouyinTest, RefreshAndQrLoginScenarios) {
  EXPECT_EQ(run_self("DouyinChild.*", {"PELLIX_DOUYIN_CHILD=1"}), 0);
  EXPECT_EQ(run_self("DouyinEmptySlotChild.*", {"PELLIX_DOUYIN_EMPTY_CHILD=1"}), 0);
}

}  // namespace
}  // namespace pellix::node::browser::testing
