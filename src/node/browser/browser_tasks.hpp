// The cloud's browser tasks and the node services of the browser automation.
//
// Thread-safety: any thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

// "xq_fetch", "monitor.fetch", "douyin_cookie_refresh"; any other type fails
// with "未知任务类型: {}". Runs on the browser runtime.
boost::asio::awaitable<Result<Json>> run_browser_task(std::string type, Json payload);

// The Douyin QR login run to its end on the browser runtime, blocking the
// calling thread (a worker of the desktop command); never from the runtime.
Result<Json> run_douyin_qr_login();

// Fills the browser members of the node services (sweep, warm-up, browser
// tasks), keeping the rest as installed.
void install_browser_services();

}  // namespace pellix::node::browser
