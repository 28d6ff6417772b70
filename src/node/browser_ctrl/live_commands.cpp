/*
 * Runs the live view's commands against a session browser that is already running. Each public
 * call looks the session up on the calling thread; those that need the page then hand a coroutine
 * to the browser runtime and block for its result. The coroutines check again that the browser is
 * running, since it can end between the lookup and the start of the work. Page size is the one
 * setting stored on the session entry, and changing it also refits the window and restarts the
 * screencast.
 */
#include "src/node/browser_ctrl/live_commands.hpp"

#include <algorithm>

#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser_ctrl/ctrl_timings.hpp"
#include "src/node/browser_ctrl/page_input.hpp"
#include "src/node/browser_ctrl/pip_input.hpp"
#include "src/node/browser_ctrl/session_browsers.hpp"
#include "src/node/browser_ctrl/step_limit.hpp"
#include "src/node/browser_ctrl/texts.hpp"

namespace pellix::node::browser_ctrl {

using boost::asio::awaitable;
using std::chrono::milliseconds;

namespace {

Result<Json> gone() { return fail(std::string(texts::kBrowserGone)); }
Json ok() { return Json{{"ok", true}}; }

// The limit covers the whole coroutine, while the DevTools calls inside get the same limit one by
// one. A command made of several calls, such as a resize, thus has to finish within one limit in
// total.
Result<Json> blocking(awaitable<Result<Json>> work) {
  return browser::run_on_browser_runtime(within(std::move(work), browser_ctrl_timings().command),
                                         std::string(texts::kBrowserGone));
}

// The entry comes by value so that the coroutine holds its own pointer across the awaits.
awaitable<Result<Json>> state_of(SessionBrowserPtr e) {
  auto running = e->running();
  if (!running.second) co_return Json{{"live", false}};
  // Target.getTargetInfo is the browser's, so it answers while the page is busy.
  Result<Json> info = co_await page_info(*running.second, browser_ctrl_timings().command);
  if (!info.ok()) {
    // A browser that closed during the query is reported as not live, the same answer as when none
    // was found. Other failures reach the caller as errors.
    if (running.first->client()->closed()) co_return Json{{"live", false}};
    co_return std::move(info).take_error();
  }
  const PageSize size = e->page_size();
  Json out = std::move(info).value();
  out["live"] = true;
  out["width"] = size.width;
  out["height"] = size.height;
  co_return out;
}

// The view's size in CSS pixels (no override in force).
awaitable<Result<std::pair<std::int64_t, std::int64_t>>> view_size(browser::Page& page, milliseconds limit) {
  PELLIX_CO_TRY(Json metrics, co_await page.command("Page.getLayoutMetrics", Json::object(), limit));
  const Json* view = json_object(metrics, "cssLayoutViewport");
  // A reply without the viewport counts as 0 × 0, which fit_window treats as a view that is still
  // too small.
  if (!view) co_return std::pair<std::int64_t, std::int64_t>{0, 0};
  co_return std::pair<std::int64_t, std::int64_t>{json_i64(*view, "clientWidth").value_or(0),
                                                  json_i64(*view, "clientHeight").value_or(0)};
}

// The screencast captures the window's view, so the window is sized until its
// view holds the page size (what the window's frame takes is measured, not
// guessed; the renderer learns of a new window size a moment later).
awaitable<Status> fit_window(const BrowserPtr& b, browser::Page& page, PageSize size, milliseconds limit) {
  Json which = {{"targetId", page.target_id()}};
  PELLIX_CO_TRY(Json window, co_await b->client()->call("Browser.getWindowForTarget", std::move(which), "", limit));
  const std::int64_t id = json_i64(window, "windowId").value_or(0);
  const std::int64_t want_w = size.width, want_h = size.height;
  std::int64_t w = want_w, h = want_h;
  // This first measurement is the baseline for the first round: a later look that differs from it
  // shows that the new bounds have arrived.
  PELLIX_CO_TRY(auto seen, co_await view_size(page, limit));
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  // Each round adds what the view still lacks. For a wanted 1280 × 800, a window of that size may
  // show a view of 1264 × 713; the next request is then 1296 × 887. The window only ever grows
  // from the wanted size, and after four rounds the result is success even if the view is still
  // short.
  for (int round = 0; round < 4; ++round) {
    Json bounds = {{"windowId", id}, {"bounds", {{"width", w}, {"height", h}}}};
    PELLIX_CO_TRY(Json set, co_await b->client()->call("Browser.setWindowBounds", std::move(bounds), "", limit));
    (void)set;
    auto before = seen;
    for (int look = 0; look < 20; ++look) {
      PELLIX_CO_TRY(seen, co_await view_size(page, limit));
      // The exact-size test is needed beside the change test: a view that already fits never
      // changes, and would otherwise use up all 20 looks, about half a second of pauses.
      if (seen != before || (seen.first == want_w && seen.second == want_h)) break;
      pause.expires_after(std::chrono::milliseconds(25));
      co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    if (seen.first >= want_w && seen.second >= want_h) break;
    w += std::max<std::int64_t>(0, want_w - seen.first);
    h += std::max<std::int64_t>(0, want_h - seen.second);
  }
  co_return Status{};
}

awaitable<Result<Json>> apply_size(SessionBrowserPtr e, PageSize size) {
  auto running = e->running();
  if (!running.second) co_return gone();
  // Stored before any page command, so the session keeps the wanted size even when a later step
  // fails.
  e->set_page_size(size);
  browser::Page& page = *running.second;
  const milliseconds limit = browser_ctrl_timings().command;
  // The old override has to go first, because fit_window measures the window's real view and an
  // override would hide it.
  PELLIX_CO_TRY(Json cleared, co_await page.command("Emulation.clearDeviceMetricsOverride", Json::object(), limit));
  (void)cleared;
  // Testing the width is enough, since browser_viewport sets both sides or neither. With no fixed
  // size, the cleared override is all the page needs.
  if (size.width != 0) {
    Status fitted = co_await fit_window(running.first, page, size, limit);
    if (!fitted.ok()) co_return std::move(fitted).take_error();
    Json metrics = {{"width", size.width}, {"height", size.height}, {"deviceScaleFactor", 1}, {"mobile", false}};
    PELLIX_CO_TRY(Json r, co_await page.command("Emulation.setDeviceMetricsOverride", std::move(metrics), limit));
    (void)r;
  }
  // A static page paints nothing new after the size change: a restarted cast sends a frame of the new size.
  PELLIX_CO_TRY(Json stopped, co_await page.command("Page.stopScreencast", Json::object(), limit));
  (void)stopped;
  Status cast = co_await start_screencast(page);
  if (!cast.ok()) co_return std::move(cast).take_error();
  co_return Json{{"ok", true}, {"width", size.width}, {"height", size.height}};
}

awaitable<Result<Json>> history_back(browser::Page& page, milliseconds limit) {
  PELLIX_CO_TRY(Json history, co_await page.command("Page.getNavigationHistory", Json::object(), limit));
  const auto index = json_i64(history, "currentIndex").value_or(0);
  const Json* entries = json_array(history, "entries");
  // At the first entry there is nothing to go back to, and that counts as success. The size test
  // guards the index below: with currentIndex 2, entry 1 is read, so the list must hold at least
  // two entries.
  if (index <= 0 || !entries || static_cast<std::size_t>(index) > entries->size()) co_return ok();
  const Json& previous = (*entries)[static_cast<std::size_t>(index - 1)];
  Json params = {{"entryId", json_i64(previous, "id").value_or(0)}};
  PELLIX_CO_TRY(Json r, co_await page.command("Page.navigateToHistoryEntry", std::move(params), limit));
  (void)r;
  co_return ok();
}

awaitable<Result<Json>> input_to(SessionBrowserPtr e, PipInput in) {
  auto running = e->running();
  if (!running.second) co_return gone();
  browser::Page& page = *running.second;
  const milliseconds limit = browser_ctrl_timings().command;
  // Starts as success, which is what a reload that went through returns at the end.
  Status done;
  if (in.kind == "mouse" || in.kind == "wheel") {
    if (!in.x || !in.y) co_return fail(std::string(texts::kMissingPoint));
    if (in.kind == "mouse") {
      // An action other than "right" or "dbl" leaves the defaults, a single left click.
      PointerClick click;
      click.x = *in.x;
      click.y = *in.y;
      if (in.action == "right") click.button = "right";
      if (in.action == "dbl") click.count = 2;
      done = co_await click_at(page, click, limit);
    } else {
      done = co_await wheel_at(page, *in.x, *in.y, in.dx, in.dy, limit);
    }
  } else if (in.kind == "key") {
    auto key = parse_keys(in.keys);
    if (!key) co_return fail(pellix::fill(texts::kUnknownKey, in.keys));
    done = co_await press_key(page, *key, limit);
  } else if (in.kind == "nav") {
    if (in.action == "back") co_return co_await history_back(page, limit);
    if (in.action != "reload") co_return fail(pellix::fill(texts::kUnknownNavAction, in.action));
    Result<Json> r = co_await page.command("Page.reload", Json::object(), limit);
    if (!r.ok()) co_return std::move(r).take_error();
  } else {
    co_return fail(pellix::fill(texts::kUnknownInputKind, in.kind));
  }
  if (!done.ok()) co_return std::move(done).take_error();
  co_return ok();
}

}  // namespace

Json browser_live_now() { return Json{{"sids", session_browsers().live_sids()}}; }

Result<Json> browser_state(const std::string& sid) {
  SessionBrowserPtr e = session_browsers().running(sid);
  if (!e) return Json{{"live", false}};
  return blocking(state_of(std::move(e)));
}

Result<Json> browser_viewport(const std::string& sid, std::uint32_t width, std::uint32_t height) {
  SessionBrowserPtr e = session_browsers().running(sid);
  if (!e) return gone();
  PageSize size;
  // A single 0 drops both sides, so 0 × 800 removes the fixed size. Otherwise each side is clamped
  // on its own: 200 × 5000 becomes 320 × 2160.
  if (width != 0 && height != 0) {
    size.width = std::clamp<std::uint32_t>(width, 320, 3840);
    size.height = std::clamp<std::uint32_t>(height, 320, 2160);
  }
  return blocking(apply_size(std::move(e), size));
}

Result<Json> browser_pip_input(const std::string& sid, const Json& args) {
  SessionBrowserPtr e = session_browsers().running(sid);
  if (!e) return gone();
  // The arguments are parsed here into a value the coroutine owns, so it keeps no reference to the
  // caller's JSON.
  return blocking(input_to(std::move(e), read_pip_input(args)));
}

}  // namespace pellix::node::browser_ctrl
