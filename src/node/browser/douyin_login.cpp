#include "src/node/browser/douyin_login.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>

#include "src/base/text_template.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/browser/task_browser.hpp"
#include "src/node/browser/texts.hpp"
#include "src/node/douyin_login_state.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/douyin_cookies.hpp"
#include "src/platform/browser_profile_user.hpp"

namespace pellix::node::browser {

namespace asio = boost::asio;
using asio::awaitable;
using std::chrono::milliseconds;

namespace {

std::atomic<bool> g_profile_busy{false};

// Holds the Douyin profile for one browser; empty when another holds it.
class ProfileHold {
 public:
  static std::optional<ProfileHold> take(const std::filesystem::path& profile) {
    if (g_profile_busy.exchange(true)) return std::nullopt;
    if (platform::browser_on_profile(profile)) {  // a browser of an earlier run still writing it back
      g_profile_busy = false;
      return std::nullopt;
    }
    return ProfileHold();
  }
  ProfileHold(ProfileHold&& o) noexcept : held_(std::exchange(o.held_, false)) {}
  ~ProfileHold() {
    if (held_) g_profile_busy = false;
  }

 private:
  ProfileHold() = default;
  bool held_ = true;
};

struct LoginCheck {
  bool logged_in = false;
  std::vector<std::string> names;  // of the login cookies, never their values
};

LoginCheck check_cookies(const std::vector<Cookie>& cookies, const BrowserSettings& settings) {
  std::vector<tools::BrowserCookie> list;
  list.reserve(cookies.size());
  for (const auto& c : cookies) list.push_back(tools::BrowserCookie{c.name, c.value, c.domain});
  LoginCheck out;
  for (const auto& [name, value] : tools::douyin_cookie_pairs(list, settings.douyin_cookie_domain)) {
    if (name == settings.douyin_login_cookie && !value.empty()) out.logged_in = true;
    out.names.push_back(name);
  }
  return out;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Json logged_in(const LoginCheck& check) {
  douyin_login_record().set(DouyinLogin{now_ms(), check.names});
  douyin_check_failures().clear();
  record_account_ok(texts::kDouyinAccountId, texts::kDouyinPlatform, "", "");
  Json out = Json::object();
  out["ok"] = true;
  out["keys"] = check.names.size();
  return out;
}

Error failed_check(std::string text) {
  record_account_check(texts::kDouyinAccountId, false, text, douyin_check_failures().raise());
  return fail(std::move(text));
}

awaitable<void> pause(milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

awaitable<Result<Json>> douyin_cookie_refresh() {
  const auto profile = douyin_profile_slot();
  if (!profile || profile->empty()) co_return fail(std::string(texts::kProfileSlotEmpty));
  auto hold = ProfileHold::take(*profile);
  if (!hold) co_return fail(std::string(texts::kDouyinProfileBusy));
  const auto settings = browser_settings();
  LaunchSpec spec;
  spec.profile = *profile;
  auto check = co_await with_task_browser(
      spec, [&](const BrowserPtr&, const PagePtr& page) -> awaitable<Result<Json>> {
        if (Status loaded = co_await page->load(settings->douyin_home_url, settings->timings.load); !loaded.ok())
          co_return std::move(loaded).take_error();
        PELLIX_CO_TRY(auto cookies, co_await page->cookies(settings->timings.command));
        LoginCheck c = check_cookies(cookies, *settings);
        if (!c.logged_in) co_return fail(std::string(texts::kDouyinLoggedOut));
        co_return Json(c.names);
      });
  if (!check.ok()) co_return failed_check(check.error());
  LoginCheck c{true, check->get<std::vector<std::string>>()};
  co_return logged_in(c);
}

awaitable<Result<Json>> douyin_qr_login() {
  const auto profile = douyin_profile_slot();
  if (!profile || profile->empty()) co_return fail(std::string(texts::kProfileSlotEmpty));
  const auto settings = browser_settings();
  const auto& t = settings->timings;
  std::optional<ProfileHold> hold;
  for (const auto give_up = std::chrono::steady_clock::now() + t.douyin_busy_wait;;) {
    if (auto taken = ProfileHold::take(*profile)) {
      hold.emplace(std::move(*taken));
      break;
    }
    if (std::chrono::steady_clock::now() >= give_up) co_return fail(std::string(texts::kQrLoginBusy));
    co_await pause(std::min(t.qr_poll, milliseconds(200)));
  }
  LaunchSpec spec;
  spec.profile = *profile;
  spec.visible = true;
  auto scan = co_await with_task_browser(spec, [&](const BrowserPtr&, const PagePtr& page) -> awaitable<Result<Json>> {
    (void)co_await page->load(settings->douyin_home_url, t.load);  // a slow page still shows its code
    for (const auto deadline = std::chrono::steady_clock::now() + t.qr_scan;;) {
      if (page->gone()) co_return fail(std::string(texts::kQrWindowClosed));
      auto cookies = co_await page->cookies(t.command);
      if (!cookies.ok()) {
        if (page->gone() || page->client()->closed()) co_return fail(std::string(texts::kQrWindowClosed));
        co_return std::move(cookies).take_error();
      }
      LoginCheck c = check_cookies(*cookies, *settings);
      if (c.logged_in) co_return Json(c.names);
      if (std::chrono::steady_clock::now() >= deadline) co_return fail(std::string(texts::kQrLoginTimeout));
      co_await pause(t.qr_poll);
    }
  });
  if (!scan.ok()) {
    // The browser ended under the login: the user closed its window.
    if (scan.error() == texts::kConnectionClosed) co_return failed_check(std::string(texts::kQrWindowClosed));
    co_return failed_check(scan.error());
  }
  LoginCheck c{true, scan->get<std::vector<std::string>>()};
  Json out = logged_in(c);
  node_log(pellix::fill(texts::kLogTag, pellix::fill(texts::kQrLoginDone, c.names.size())));
  co_return out;
}

}  // namespace pellix::node::browser
