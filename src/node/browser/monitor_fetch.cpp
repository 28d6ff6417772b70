#include "src/node/browser/monitor_fetch.hpp"

#include "src/node/browser/task_browser.hpp"
#include "src/node/browser/task_payload.hpp"

namespace pellix::node::browser {

namespace {

constexpr std::string_view kReadPage = R"js(() => ({
  url: location.href,
  title: document.title,
  html: document.documentElement ? document.documentElement.outerHTML : ""
}))js";

}  // namespace

boost::asio::awaitable<Result<Json>> monitor_fetch(Json payload) {
  const auto settings = browser_settings();
  PELLIX_CO_TRY(std::string url, listed_task_url(payload, settings->monitor_hosts));
  LaunchSpec spec;
  co_return co_await with_task_browser(
      spec, [&](const BrowserPtr&, const PagePtr& page) -> boost::asio::awaitable<Result<Json>> {
        if (Status loaded = co_await page->load(url, settings->timings.load); !loaded.ok())
          co_return std::move(loaded).take_error();
        PELLIX_CO_TRY(Json read, co_await page->call_function(kReadPage, Json::array(),
                                                              settings->timings.page_function));
        Json out = Json::object();
        out["ok"] = true;
        out["url"] = json_string_or(read, "url");
        out["title"] = json_string_or(read, "title");
        out["html"] = json_string_or(read, "html");
        co_return out;
      });
}

}  // namespace pellix::node::browser
