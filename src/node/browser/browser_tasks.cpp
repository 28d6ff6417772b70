#include "src/node/browser/browser_tasks.hpp"

#include "src/base/text_template.hpp"
#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/douyin_login.hpp"
#include "src/node/browser/monitor_fetch.hpp"
#include "src/node/browser/stock_page.hpp"
#include "src/node/browser/sweep.hpp"
#include "src/node/browser/texts.hpp"
#include "src/node/cloud/node_services.hpp"

namespace pellix::node::browser {

boost::asio::awaitable<Result<Json>> run_browser_task(std::string type, Json payload) {
  if (type == "xq_fetch") co_return co_await xq_fetch(std::move(payload));
  if (type == "monitor.fetch") co_return co_await monitor_fetch(std::move(payload));
  if (type == "douyin_cookie_refresh") co_return co_await douyin_cookie_refresh();
  co_return fail(pellix::fill(texts::kUnknownTaskType, type));
}

Result<Json> run_douyin_qr_login() {
  return run_on_browser_runtime(douyin_qr_login(), pellix::fill(texts::kTaskCrashed, "douyin_qr_login"));
}

void install_browser_services() {
  NodeServices s = *node_services();
  s.sweep_automation_browsers = [](bool kill_all) { sweep_automation_browsers(kill_all); };
  s.start_stock_warmup = [] { start_stock_warmup(); };
  s.run_browser_task = [](std::string_view type, const Json& payload) {
    const std::string crashed = pellix::fill(texts::kTaskCrashed, type);
    return run_on_browser_runtime(run_browser_task(std::string(type), payload), crashed);
  };
  install_node_services(std::move(s));
}

}  // namespace pellix::node::browser
