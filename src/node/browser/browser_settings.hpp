// What the browser automation is configured with: the browser program, extra
// flags, where temporary profiles go, the outside sites it may open, and every
// wait's limit. One process-wide value, replaced by tests.
//
// Thread-safety: any thread; a reader keeps the snapshot it took.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/node/tools/outside_sites.hpp"

namespace pellix::node::browser {

using std::chrono::milliseconds;

struct BrowserTimings {
  milliseconds launch{20000};        // start until the DevTools pipe answers
  milliseconds command{30000};       // one DevTools command
  milliseconds load{30000};          // one page load
  milliseconds page_function{60000};  // one page function (a fetch inside the page)
  milliseconds close{5000};          // a graceful close before the kill
  milliseconds warmup_load{45000};   // the stock home page at warm-up
  milliseconds douyin_busy_wait{12000};  // a QR login waiting for the profile
  milliseconds qr_scan{360000};      // the user scanning the code
  milliseconds qr_poll{1000};        // between two cookie reads of the QR login
  milliseconds sweep_grace{2000};    // SIGTERM to SIGKILL in the sweep
};

struct BrowserSettings {
  std::optional<std::filesystem::path> browser_path;  // else found on PATH
  std::vector<std::string> extra_flags;               // appended to every launch
  // Where "pellix-…" profiles are made and where the sweep looks for them.
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();
  // The display a headed browser uses; unset: DISPLAY / WAYLAND_DISPLAY of the environment.
  std::optional<std::string> display;

  std::string stock_home_url = "https://xueqiu.com/";
  std::string stock_host = "xueqiu.com";  // xq_fetch: this host and its subdomains
  // monitor.fetch: these hosts and their subdomains (six exchanges and the regulator).
  std::vector<std::string> monitor_hosts = {"shfe.com.cn", "dce.com.cn", "czce.com.cn", "cffex.com.cn",
                                            "gfex.com.cn", "ine.cn",     "csrc.gov.cn"};
  std::string douyin_home_url = "https://www.douyin.com/";
  std::string douyin_login_cookie = "sessionid";
  std::string douyin_cookie_domain = std::string(tools::sites::kDouyinCookieDomain);  // the login cookies are set for it

  BrowserTimings timings;
};

void set_browser_settings(BrowserSettings settings);
std::shared_ptr<const BrowserSettings> browser_settings();

}  // namespace pellix::node::browser
