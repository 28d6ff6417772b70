#include "src/node/browser/stock_page.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <mutex>
#include <vector>

#include "src/base/text_template.hpp"
#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/browser/page.hpp"
#include "src/node/browser/task_payload.hpp"
#include "src/node/browser/texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::browser {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

constexpr std::string_view kFetchInPage = R"js(async (url) => {
  const reply = await fetch(url, { credentials: "include" });
  return { status: reply.status, text: await reply.text() };
})js";

using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class ResidentPage {
 public:
  awaitable<Result<PagePtr>> get() {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      std::shared_ptr<Wake> wake;
      BrowserPtr stale;
      {
        std::lock_guard lk(mu_);
        if (page_ && !page_->gone()) co_return page_;
        if (starting_) {
          wake = std::make_shared<Wake>(ex, 1);
          waiters_.push_back(wake);
        } else {
          starting_ = true;
          stale = std::move(browser_);
          page_.reset();
        }
      }
      if (wake) {
        (void)co_await wake->async_receive(asio::as_tuple(asio::use_awaitable));
        std::lock_guard lk(mu_);
        if (last_error_) co_return fail(*last_error_);
        continue;
      }
      if (stale) co_await stale->close(browser_settings()->timings);
      auto started = co_await start();
      std::vector<std::shared_ptr<Wake>> waiters;
      {
        std::lock_guard lk(mu_);
        starting_ = false;
        waiters.swap(waiters_);
        if (started.ok()) {
          browser_ = started->first;
          page_ = started->second;
          last_error_.reset();
        } else {
          last_error_ = started.error();
        }
      }
      for (auto& w : waiters) w->try_send(boost::system::error_code{});
      if (!started.ok()) co_return fail(started.error());
      co_return started->second;
    }
  }

 private:
  static awaitable<Result<std::pair<BrowserPtr, PagePtr>>> start() {
    const auto settings = browser_settings();
    LaunchSpec spec;
    spec.temp_prefix = "pellix-xq-";
    PELLIX_CO_TRY(BrowserPtr browser, co_await launch_chrome(spec));
    auto page = co_await Page::attach(browser->client(), settings->timings.command);
    std::optional<std::string> error;
    if (!page.ok()) {
      error = page.error();
    } else {
      Status loaded = co_await (*page)->load(settings->stock_home_url, settings->timings.warmup_load);
      if (!loaded.ok()) error = loaded.error();
    }
    if (error) {
      co_await browser->close(settings->timings);
      co_return fail(std::move(*error));
    }
    co_return std::make_pair(browser, *page);
  }

  std::mutex mu_;
  BrowserPtr browser_;
  PagePtr page_;
  bool starting_ = false;
  std::optional<std::string> last_error_;
  std::vector<std::shared_ptr<Wake>> waiters_;
};

ResidentPage& resident_page() {
  static auto* page = new ResidentPage();  // lives to the end of the process, like its browser
  return *page;
}

std::atomic<bool> g_warmup_started{false};

}  // namespace

awaitable<Result<Json>> xq_fetch(Json payload) {
  const auto settings = browser_settings();
  std::vector<std::string> sites = {settings->stock_host};
  PELLIX_CO_TRY(std::string url, listed_task_url(payload, sites));
  PELLIX_CO_TRY(PagePtr page, co_await resident_page().get());
  Json args = Json::array();
  args.push_back(url);
  PELLIX_CO_TRY(Json got, co_await page->call_function(kFetchInPage, std::move(args), settings->timings.page_function));
  Json out = Json::object();
  out["ok"] = true;
  out["status"] = json_i64(got, "status").value_or(0);
  out["text"] = json_string_or(got, "text");
  co_return out;
}

void start_stock_warmup() {
  if (g_warmup_started.exchange(true)) return;
  asio::co_spawn(
      browser_runtime(),
      []() -> awaitable<void> {
        auto page = co_await resident_page().get();
        if (page.ok()) node_log(pellix::fill(texts::kLogTag, texts::kWarmupDone));
        else node_log(pellix::fill(texts::kLogTag, pellix::fill(texts::kWarmupFailed, page.error())));
      },
      [](std::exception_ptr e) {
        if (e) node_log(pellix::fill(texts::kLogTag, pellix::fill(texts::kWarmupFailed, "crashed")));
      });
}

}  // namespace pellix::node::browser
