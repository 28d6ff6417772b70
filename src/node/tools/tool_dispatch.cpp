#include "src/node/tools/tool_dispatch.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/tools/file_tool_call.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "src/node/tools/path_text.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace asio = boost::asio;

namespace {

ToolOutcome refuse(std::string_view text) { return ToolOutcome::failure(std::string(text)); }
ToolOutcome missing(std::string_view name) { return ToolOutcome::failure(fill(texts::kToolMissing, name)); }

std::string exception_text(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

template <class R>
Task<std::optional<R>> run_work(std::function<R()> work) {
  co_return std::optional<R>(work());
}

// Runs blocking work on the pool and waits for it; a throw or a cancellation
// of the worker becomes `died` filled with the runtime's text. (A named
// coroutine and no structured binding: GCC 12 mishandles both lambda
// coroutines with captures and bindings of a co_await result here.)
template <class R>
Task<std::optional<R>> on_pool(asio::any_io_executor pool, std::function<R()> work, std::string_view died,
                               std::string& error) {
  std::tuple<std::exception_ptr, std::optional<R>> done =
      co_await asio::co_spawn(pool, run_work<R>(std::move(work)), asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(done)) {
    error = fill(died, exception_text(std::get<0>(done)));
    co_return std::nullopt;
  }
  co_return std::move(std::get<1>(done));
}

ToolOutcome from_result(Result<Json> r) {
  if (!r.ok()) return ToolOutcome::failure(r.error());
  return ToolOutcome::success(std::move(r).value());
}

Task<ToolOutcome> run_file_tool(const ToolCallCtx& ctx, FileToolCall call, std::string_view name, const Json& args) {
  auto config = ctx.config;
  std::string died;
  std::function<Result<Json>()> work = [config, call = std::move(call)]() -> Result<Json> {
    for (const Json& dir : call.mkdirs_first) (void)handle_fs_op(*config, "mkdir", dir);
    return handle_fs_op(*config, call.op, call.args);
  };
  std::optional<Result<Json>> result = co_await on_pool<Result<Json>>(ctx.blocking, std::move(work), texts::kFileThreadDied, died);
  if (!result) co_return ToolOutcome::failure(died);
  if (result->ok() && name == "read_file") co_return ToolOutcome::success(page_read_reply(std::move(*result).value(), args));
  co_return from_result(std::move(*result));
}

Task<ToolOutcome> run_browser(const ToolCallCtx& ctx, const ToolBackends& b, const std::string& name, const Json& args) {
  if (!node::browser_tasks_on(*ctx.config)) co_return refuse(texts::kBrowserTasksOff);
  if (!node::full_control_on(*ctx.config)) co_return refuse(texts::kBrowserNeedsFull);
  if (!b.run_browser_tool) co_return missing(name);
  ToolOutcome out = co_await b.run_browser_tool(ctx.node_dir, ctx.session_id, name, args);
  if (!out.ok || name != "browser.screenshot") co_return out;
  if (!b.save_screen_png) co_return missing(name);
  co_return co_await b.save_screen_png(std::move(out.value), ctx.node_dir, ctx.session_id);
}

Task<ToolOutcome> run_computer(const ToolCallCtx& ctx, const ToolBackends& b, const std::string& name, const Json& args) {
  if (!node::full_control_on(*ctx.config)) co_return refuse(texts::kToolNeedsFull);
  std::optional<std::filesystem::path> workdir;
  if (b.locate_in_share) workdir = b.locate_in_share(*ctx.config, ctx.share, ctx.project_path);
  std::string died;
  if (name == "mouse" || name == "keyboard") {
    const bool mouse = name == "mouse";
    auto fn = mouse ? b.mouse : b.keyboard;
    if (!fn) co_return missing(name);
    std::function<ToolOutcome()> work = [fn, args] { return fn(args); };
    std::optional<ToolOutcome> out = co_await on_pool<ToolOutcome>(
        ctx.blocking, std::move(work), mouse ? texts::kMouseThreadDied : texts::kKeyboardThreadDied, died);
    co_return out ? std::move(*out) : ToolOutcome::failure(died);
  }
  if (name == "screen_shot") {
    if (!b.capture_screen) co_return missing(name);
    std::optional<ToolOutcome> out =
        co_await on_pool<ToolOutcome>(ctx.blocking, b.capture_screen, texts::kScreenThreadDied, died);
    if (!out) co_return ToolOutcome::failure(died);
    if (!out->ok) co_return std::move(*out);
    if (!b.save_screen_png) co_return missing(name);
    co_return co_await b.save_screen_png(std::move(out->value), ctx.node_dir, ctx.session_id);
  }
  if (name == "run_cmd") {
    if (!b.run_cmd) co_return missing(name);
    co_return co_await b.run_cmd(args, workdir);
  }
  co_return ToolOutcome::failure(fill(texts::kUnknownFullTool, name));
}

bool is_computer_tool(std::string_view name) {
  return name == "mouse" || name == "keyboard" || name == "screen_shot" || name == "run_cmd";
}

}  // namespace

Task<ToolOutcome> dispatch_agent_tool(ToolCallCtx ctx, std::string name, Json args) {
  static const ToolBackends kNone;
  const ToolBackends& b = ctx.backends ? *ctx.backends : kNone;
  // Without a store the configuration is unreadable: every gate closed, no shares.
  if (!ctx.config) ctx.config = std::make_shared<node::ConfigStore>(std::filesystem::path());

  // The call path comes first, whatever the tool.
  const Json* raw = json_member(args, "path");
  const std::string call_path =
      agent_call_path(raw && raw->is_string() ? raw->get_ref<const std::string&>() : std::string(),
                      node::full_control_on(*ctx.config));

  if (name.rfind("browser.", 0) == 0) co_return co_await run_browser(ctx, b, name, args);
  if (auto call = file_tool_call(name, ctx.share, call_path, args)) {
    co_return co_await run_file_tool(ctx, std::move(*call), name, args);
  }
  if (is_computer_tool(name)) co_return co_await run_computer(ctx, b, name, args);
  if (name == "web_fetch") {
    if (!b.web_fetch) co_return missing(name);
    co_return co_await b.web_fetch(args, ctx.blocking);
  }
  if (name == "web_search") {
    if (!b.web_search) co_return missing(name);
    co_return co_await b.web_search(args, ctx.uplink);
  }
  if (name == "douyin.video") {
    if (!b.douyin_video) co_return missing(name);
    co_return co_await b.douyin_video(args, ctx.config, ctx.node_dir, ctx.session_id);
  }
  co_return ToolOutcome::failure(fill(texts::kUnknownTool, name));
}

}  // namespace pellix::tools
