// A browser that lives for one task: launched, its page attached, the task's
// body run, and the browser closed on every way out (failure, exception,
// success) before the task reports.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/browser/page.hpp"

namespace pellix::node::browser {

// body: (const BrowserPtr&, const PagePtr&) -> awaitable<Result<Json>>. Pass a named spec
// (see launch_chrome).
template <class Body>
boost::asio::awaitable<Result<Json>> with_task_browser(LaunchSpec spec, Body body) {
  const auto settings = browser_settings();
  PELLIX_CO_TRY(BrowserPtr browser, co_await launch_chrome(spec));
  std::optional<Result<Json>> out;
  std::exception_ptr thrown;
  try {
    auto page = co_await Page::attach(browser->client(), settings->timings.command);
    if (!page.ok()) out.emplace(std::move(page).take_error());
    else out.emplace(co_await body(browser, *page));
  } catch (...) {
    thrown = std::current_exception();
  }
  co_await browser->close(settings->timings);
  if (thrown) std::rethrow_exception(thrown);
  co_return std::move(*out);
}

}  // namespace pellix::node::browser
