/*
 * A mutex guards one settings value that is copied in and out whole, so no reader sees a
 * half-replaced set.
 */
#include "src/node/browser_ctrl/ctrl_timings.hpp"

#include <mutex>

namespace pellix::node::browser_ctrl {

namespace {
std::mutex g_mu;
BrowserCtrlTimings g_timings;
}  // namespace

void set_browser_ctrl_timings(BrowserCtrlTimings t) {
  std::lock_guard lk(g_mu);
  g_timings = t;
}

BrowserCtrlTimings browser_ctrl_timings() {
  std::lock_guard lk(g_mu);
  return g_timings;
}

}  // namespace pellix::node::browser_ctrl
