#include "src/node/browser_ctrl/browser_tool.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <exception>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser_ctrl/ctrl_timings.hpp"
#include "src/node/browser_ctrl/page_input.hpp"
#include "src/node/browser_ctrl/page_scripts.hpp"
#include "src/node/browser_ctrl/session_browsers.hpp"
#include "src/node/browser_ctrl/step_limit.hpp"
#include "src/node/browser_ctrl/texts.hpp"

namespace pellix::node::browser_ctrl {

namespace asio = boost::asio;
using asio::awaitable;
using exec::ToolOutcome;
using std::chrono::milliseconds;

namespace {

constexpr std::array<std::string_view, 7> kActions = {"browser.open", "browser.read",       "browser.click",
                                                      "browser.type", "browser.key",        "browser.screenshot",
                                                      "browser.close"};

bool is_action(std::string_view name) {
  for (auto a : kActions)
    if (a == name) return true;
  return false;
}

// `ref` as a signed integer (0, never handed out, when absent or not a number).
std::int64_t ref_of(const Json& args) {
  const Json* r = json_member(args, "ref");
  if (!r) return 0;
  if (r->is_number_integer()) return r->get<std::int64_t>();
  if (r->is_number_float()) {
    const double d = r->get<double>();
    return (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) ? static_cast<std::int64_t>(d) : 0;
  }
  if (r->is_string()) {
    const std::string s(utf8::trim(r->get_ref<const std::string&>()));
    if (!s.empty() && s.size() < 16 && s.find_first_not_of("0123456789") == std::string::npos) return std::stoll(s);
  }
  return 0;
}

Result<Json> stale() { return fail(std::string(texts::kStaleRef)); }

// A call into a world whose document has gone fails with the protocol's "context" text.
bool world_gone(const std::string& error) {
  return error.find("context") != std::string::npos || error.find("Context") != std::string::npos;
}

// {ok: true, url, title} as the document has them now (the browser's own copy
// of the title follows a moment later); the browser's copy while the document is busy.
awaitable<Result<Json>> ok_with_info(browser::Page& page) {
  Result<Json> now = co_await page.call_function(scripts::kDocumentInfo, Json::array(), browser_ctrl_timings().command);
  Json info;
  if (now.ok() && now->is_object()) {
    info = std::move(now).value();
  } else {
    PELLIX_CO_TRY(Json known, co_await page_info(page, browser_ctrl_timings().command));
    info = std::move(known);
  }
  info["ok"] = true;
  co_return info;
}

awaitable<Result<Json>> open(browser::Page& page, const Json& args) {
  const std::string url(utf8::trim(json_string_or(args, "url")));
  Status loaded = co_await page.load(url, browser_ctrl_timings().load);
  if (!loaded.ok()) co_return std::move(loaded).take_error();
  co_return co_await ok_with_info(page);
}

awaitable<Result<Json>> read(SessionBrowser& e, browser::Page& page) {
  const milliseconds limit = browser_ctrl_timings().command;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<std::int64_t> world = e.refs_world();
    if (!world) {
      PELLIX_CO_TRY(std::int64_t made, co_await page.isolated_world("pellix-refs", limit));
      world = made;
    }
    Result<Json> got = co_await page.call_function_in(*world, scripts::kRead, Json::array(), limit);
    if (!got.ok()) {
      if (attempt == 0 && world_gone(got.error())) {
        e.forget_refs_world();  // made anew on the retry
        continue;
      }
      co_return std::move(got).take_error();
    }
    e.set_refs_world(*world);
    Json out = std::move(got).value();
    out["ok"] = true;
    co_return out;
  }
  co_return stale();
}

// The page function's answer about the element of `ref`, or the stale-ref failure.
awaitable<Result<Json>> on_ref(SessionBrowser& e, browser::Page& page, std::string_view fn, Json args) {
  std::optional<std::int64_t> world = e.refs_world();
  if (!world) co_return stale();
  Result<Json> got = co_await page.call_function_in(*world, fn, std::move(args), browser_ctrl_timings().command);
  if (!got.ok()) {
    if (world_gone(got.error())) co_return stale();
    co_return std::move(got).take_error();
  }
  if (json_bool(*got, "gone").value_or(false)) co_return stale();
  co_return std::move(got).value();
}

awaitable<Result<Json>> click(SessionBrowser& e, browser::Page& page, const Json& args) {
  const std::int64_t ref = ref_of(args);
  if (ref < 1) co_return stale();
  Json call = Json::array({ref});
  PELLIX_CO_TRY(Json box, co_await on_ref(e, page, scripts::kBoxOf, std::move(call)));
  PointerClick at;
  at.x = json_number(box, "x").value_or(0);
  at.y = json_number(box, "y").value_or(0);
  Status clicked = co_await click_at(page, at, browser_ctrl_timings().command);
  if (!clicked.ok()) co_return std::move(clicked).take_error();
  co_return co_await ok_with_info(page);
}

awaitable<Status> press(browser::Page& page, std::string_view name) {
  auto key = parse_keys(name);
  if (!key) co_return fail(pellix::fill(texts::kUnknownKey, name));
  co_return co_await press_key(page, *key, browser_ctrl_timings().command);
}

awaitable<Result<Json>> type(SessionBrowser& e, browser::Page& page, const Json& args) {
  const std::int64_t ref = ref_of(args);
  if (ref < 1) co_return stale();
  const std::string text = json_string_or(args, "text");
  const bool submit = json_bool(args, "submit").value_or(false);
  const milliseconds limit = browser_ctrl_timings().command;
  Json call = Json::array({ref, text});
  PELLIX_CO_TRY(Json prepared, co_await on_ref(e, page, scripts::kPrepareType, std::move(call)));
  if (json_bool(prepared, "noOption").value_or(false)) co_return fail(pellix::fill(texts::kNoSuchOption, text));
  if (json_bool(prepared, "notField").value_or(false)) co_return fail(std::string(texts::kNotAField));
  if (json_bool(prepared, "field").value_or(false)) {
    if (text.empty()) {
      Status cleared = co_await press(page, "Delete");
      if (!cleared.ok()) co_return std::move(cleared).take_error();
    } else {
      Json insert = {{"text", text}};
      PELLIX_CO_TRY(Json typed, co_await page.command("Input.insertText", std::move(insert), limit));
      (void)typed;
    }
  }
  if (submit) {
    Status entered = co_await press(page, "Enter");
    if (!entered.ok()) co_return std::move(entered).take_error();
  }
  co_return co_await ok_with_info(page);
}

awaitable<Result<Json>> key(browser::Page& page, const Json& args) {
  Status pressed = co_await press(page, json_string_or(args, "keys"));
  if (!pressed.ok()) co_return std::move(pressed).take_error();
  co_return co_await ok_with_info(page);
}

awaitable<Result<Json>> screenshot(browser::Page& page) {
  Json params = {{"format", "png"}};
  PELLIX_CO_TRY(Json shot, co_await page.command("Page.captureScreenshot", std::move(params),
                                                 browser_ctrl_timings().command));
  co_return Json{{"ok", true}, {"b64", json_string_or(shot, "data")}};
}

awaitable<Result<Json>> act(SessionBrowser& e, browser::Page& page, const std::string& name, const Json& args) {
  if (name == "browser.open") co_return co_await open(page, args);
  if (name == "browser.read") co_return co_await read(e, page);
  if (name == "browser.click") co_return co_await click(e, page, args);
  if (name == "browser.type") co_return co_await type(e, page, args);
  if (name == "browser.key") co_return co_await key(page, args);
  co_return co_await screenshot(page);
}

// In the session's step order: starts the browser when needed, then acts.
awaitable<Result<Json>> run_action(std::string sid, std::string name, Json args) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SessionBrowserPtr e = session_browsers().entry_for_action(sid);
    StepOrder::Held held = co_await e->order().acquire();
    if (!held.held()) co_return fail(std::string(texts::kBrowserGone));
    if (e->dropped()) continue;
    auto running = e->running();
    if (running.first && (running.first->client()->closed() || running.second->gone())) {
      co_await drop_session_browser(e);  // died since the last step: a new one starts
      continue;
    }
    if (!running.first) {
      Status started = co_await e->start();
      if (!started.ok()) co_return std::move(started).take_error();
      running = e->running();
      if (!running.first) continue;
    }
    co_return co_await act(*e, *running.second, name, args);
  }
  co_return fail(std::string(texts::kBrowserGone));
}

awaitable<Result<Json>> limited_action(std::string sid, std::string name, Json args) {
  co_return co_await within(run_action(std::move(sid), std::move(name), std::move(args)),
                            browser_ctrl_timings().action);
}

awaitable<void> close_on_runtime(std::string sid) {
  if (SessionBrowserPtr e = session_browsers().take(sid)) co_await drop_session_browser(std::move(e));
}

std::string exception_text(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

awaitable<ToolOutcome> run_browser_tool(std::filesystem::path, std::string session_id, std::string name, Json args) {
  if (!is_action(name)) co_return ToolOutcome::failure(pellix::fill(texts::kUnknownTool, name));
  if (name == "browser.open" && utf8::trim(json_string_or(args, "url")).empty())
    co_return ToolOutcome::failure(std::string(texts::kMissingUrl));  // before anything starts
  if (name == "browser.close") {
    co_await close_session_browser(session_id);
    co_return ToolOutcome::success(Json{{"ok", true}});
  }
  std::exception_ptr thrown;
  std::optional<Result<Json>> out;
  try {
    // Optional: the completion form needs a default value.
    out = co_await asio::co_spawn(
        browser::browser_runtime(),
        browser::detail::wrap_optional(limited_action(std::move(session_id), std::move(name), std::move(args))),
        asio::use_awaitable);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) co_return ToolOutcome::failure(pellix::fill(texts::kStepCrashed, exception_text(thrown)));
  if (!out->ok()) co_return ToolOutcome::failure(out->error());
  co_return ToolOutcome::success(std::move(*out).value());
}

awaitable<void> close_session_browser(std::string session_id) {
  try {
    co_await asio::co_spawn(browser::browser_runtime(), close_on_runtime(std::move(session_id)), asio::use_awaitable);
  } catch (...) {
  }
}

}  // namespace pellix::node::browser_ctrl
