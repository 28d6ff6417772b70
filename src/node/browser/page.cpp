#include "src/node/browser/page.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/browser/texts.hpp"

namespace pellix::node::browser {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;

namespace {

// Runs the page function, turns its value into JSON text and keeps it under
// 8 MiB; errors come back as their message.
constexpr std::string_view kCallWrapper = R"js(async function (...args) {
  try {
    const value = await (%FN%).apply(this, args);
    const text = JSON.stringify(value === undefined ? null : value);
    if (new TextEncoder().encode(text).length > 8388608) return { tooLarge: true };
    return { text };
  } catch (e) {
    return { error: String((e && e.message) || e) };
  }
})js";

std::string wrap_function(std::string_view fn) {
  std::string out(kCallWrapper);
  out.replace(out.find("%FN%"), 4, fn);
  return out;
}

// Runtime.callFunctionOn's argument list: each value as a call argument, never source text.
Json call_arguments(Json args) {
  Json out = Json::array();
  if (args.is_array()) {
    for (auto& a : args) {
      Json one = {{"value", std::move(a)}};
      out.push_back(std::move(one));
    }
  }
  return out;
}

milliseconds left_of(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : milliseconds(0);
}

}  // namespace

awaitable<Result<std::shared_ptr<Page>>> Page::attach(std::shared_ptr<DevToolsClient> client, milliseconds limit,
                                                      std::optional<std::string> target_id) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // GCC 12 miscompiles braced JSON inside co_await expressions: parameters are built first.
  Json discover = {{"discover", true}};
  (void)co_await client->call("Target.setDiscoverTargets", std::move(discover), "", limit);
  if (!target_id) {
    PELLIX_CO_TRY(Json targets, co_await client->call("Target.getTargets", Json::object(), "", left_of(deadline)));
    if (const Json* infos = json_array(targets, "targetInfos")) {
      for (const Json& t : *infos) {
        if (json_string_or(t, "type") == "page") {
          target_id = json_string_or(t, "targetId");
          break;
        }
      }
    }
    if (!target_id || target_id->empty()) {
      Json blank = {{"url", "about:blank"}};
      PELLIX_CO_TRY(Json made, co_await client->call("Target.createTarget", std::move(blank), "", left_of(deadline)));
      target_id = json_string_or(made, "targetId");
    }
  }
  if (target_id->empty()) co_return fail(std::string(texts::kNoPage));
  Json attach_params = {{"targetId", *target_id}, {"flatten", true}};
  PELLIX_CO_TRY(Json attached,
                co_await client->call("Target.attachToTarget", std::move(attach_params), "", left_of(deadline)));
  const std::string session = json_string_or(attached, "sessionId");
  if (session.empty()) co_return fail(std::string(texts::kNoPage));
  auto page = std::make_shared<Page>(client, *target_id, session);
  PELLIX_CO_TRY(Json enabled, co_await page->command("Page.enable", Json::object(), left_of(deadline)));
  (void)enabled;
  co_return page;
}

Page::Page(std::shared_ptr<DevToolsClient> client, std::string target_id, std::string session)
    : client_(std::move(client)), target_id_(std::move(target_id)), session_(std::move(session)),
      state_(std::make_shared<Watch>()) {
  state_->target_id = target_id_;
  state_->session = session_;
  state_->client = client_;
  subscription_ = client_->subscribe([w = state_](const DevToolsEvent& ev) { on_event(*w, ev); });
}

Page::~Page() { client_->unsubscribe(subscription_); }

void Page::on_event(Watch& w, const DevToolsEvent& ev) {
  if (ev.method.empty()) {  // the connection ended
    w.gone = true;
    return;
  }
  if (ev.method == "Target.targetDestroyed" && json_string_or(ev.params, "targetId") == w.target_id) w.gone = true;
  if (ev.method == "Target.detachedFromTarget" && json_string_or(ev.params, "sessionId") == w.session) w.gone = true;
  if (ev.session != w.session) return;
  if (ev.method == "Inspector.detached") w.gone = true;
  if (ev.method == "Page.javascriptDialogOpening") {
    const std::string type = json_string_or(ev.params, "type");
    if (auto c = w.client.lock())
      c->send("Page.handleJavaScriptDialog", Json{{"accept", type == "alert" || type == "beforeunload"}}, w.session);
  }
}

awaitable<Result<Json>> Page::command(std::string method, Json params, milliseconds limit) {
  if (gone()) co_return fail(std::string(texts::kPageGone));
  co_return co_await client_->call(std::move(method), std::move(params), session_, limit);
}

awaitable<Status> Page::load(std::string url, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto ex = co_await asio::this_coro::executor;
  auto loaded = std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(ex, 1);
  const std::string session = session_;
  const auto token = client_->subscribe([loaded, session](const DevToolsEvent& ev) {
    if (ev.method.empty() || (ev.session == session && ev.method == "Page.loadEventFired"))
      loaded->try_send(boost::system::error_code{});
  });
  struct Unsubscribe {
    DevToolsClient& c;
    std::uint64_t t;
    ~Unsubscribe() { c.unsubscribe(t); }
  } unsubscribe{*client_, token};

  Json nav_params = {{"url", url}};
  auto nav = co_await command("Page.navigate", std::move(nav_params), left_of(deadline));
  if (!nav.ok()) {
    if (client_->closed() || gone()) co_return std::move(nav).take_error();
    co_return fail(pellix::fill(texts::kLoadTimeout, url));
  }
  if (auto err = json_string(*nav, "errorText"); err && !err->empty())
    co_return fail(pellix::fill(texts::kLoadFailed, *err));
  asio::steady_timer timer(ex, left_of(deadline));
  auto r = co_await (loaded->async_receive(asio::as_tuple(use_awaitable)) ||
                     timer.async_wait(asio::as_tuple(use_awaitable)));
  if (r.index() == 1) co_return fail(pellix::fill(texts::kLoadTimeout, url));
  if (client_->closed()) co_return fail(client_->close_reason());
  co_return Status{};
}

awaitable<Result<Json>> Page::call_function(std::string_view function_source, Json args, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Json eval_params = {{"expression", "globalThis"}};
  PELLIX_CO_TRY(Json global, co_await command("Runtime.evaluate", std::move(eval_params), left_of(deadline)));
  std::string object_id;
  if (const Json* r = json_object(global, "result")) object_id = json_string_or(*r, "objectId");
  if (object_id.empty()) co_return fail(pellix::fill(texts::kPageScriptFailed, "globalThis"));
  Json call_args = call_arguments(std::move(args));
  Json call_params = {{"functionDeclaration", wrap_function(function_source)},
                     {"objectId", object_id},
                     {"arguments", std::move(call_args)},
                     {"awaitPromise", true},
                     {"returnByValue", true}};
  PELLIX_CO_TRY(Json reply, co_await command("Runtime.callFunctionOn", std::move(call_params), left_of(deadline)));
  co_return function_value(reply);
}

awaitable<Result<Json>> Page::call_function_in(std::int64_t context, std::string_view function_source, Json args,
                                               milliseconds limit) {
  Json call_params = {{"functionDeclaration", wrap_function(function_source)},
                      {"executionContextId", context},
                      {"arguments", call_arguments(std::move(args))},
                      {"awaitPromise", true},
                      {"returnByValue", true}};
  PELLIX_CO_TRY(Json reply, co_await command("Runtime.callFunctionOn", std::move(call_params), limit));
  co_return function_value(reply);
}

awaitable<Result<std::int64_t>> Page::isolated_world(std::string world_name, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  PELLIX_CO_TRY(Json tree, co_await command("Page.getFrameTree", Json::object(), left_of(deadline)));
  std::string frame_id;
  if (const Json* ft = json_object(tree, "frameTree"))
    if (const Json* f = json_object(*ft, "frame")) frame_id = json_string_or(*f, "id");
  if (frame_id.empty()) co_return fail(std::string(texts::kNoPage));
  Json params = {{"frameId", frame_id}, {"worldName", std::move(world_name)}};
  PELLIX_CO_TRY(Json made, co_await command("Page.createIsolatedWorld", std::move(params), left_of(deadline)));
  auto id = json_i64(made, "executionContextId");
  if (!id) co_return fail(pellix::fill(texts::kPageScriptFailed, "no context"));
  co_return *id;
}

Result<Json> Page::function_value(const Json& reply) {
  if (const Json* ex = json_object(reply, "exceptionDetails"))
    return fail(pellix::fill(texts::kPageScriptFailed, json_string_or(*ex, "text")));
  const Json* result = json_object(reply, "result");
  const Json* value = result ? json_object(*result, "value") : nullptr;
  if (!value) return fail(pellix::fill(texts::kPageScriptFailed, "no value"));
  if (json_bool(*value, "tooLarge").value_or(false)) return fail(std::string(texts::kResultTooLarge));
  if (auto err = json_string(*value, "error")) return fail(pellix::fill(texts::kPageScriptFailed, *err));
  auto text = json_string(*value, "text");
  if (!text) return fail(pellix::fill(texts::kPageScriptFailed, "no value"));
  return parse_json(*text);
}

awaitable<Result<std::vector<Cookie>>> Page::cookies(milliseconds limit) {
  PELLIX_CO_TRY(Json reply, co_await client_->call("Storage.getCookies", Json::object(), "", limit));
  std::vector<Cookie> out;
  if (const Json* list = json_array(reply, "cookies")) {
    for (const Json& c : *list) {
      if (!c.is_object()) continue;
      out.push_back(Cookie{json_string_or(c, "name"), json_string_or(c, "value"), json_string_or(c, "domain")});
    }
  }
  co_return out;
}

}  // namespace pellix::node::browser
