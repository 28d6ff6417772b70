// The limits of the browser tool and the live view. One process-wide value,
// replaced by tests.
//
// Thread-safety: any thread; a reader keeps the snapshot it took.
#pragma once

#include <chrono>

namespace pellix::node::browser_ctrl {

using std::chrono::milliseconds;

struct BrowserCtrlTimings {
  // One agent action, a browser start included: past it the step fails and
  // frees its caller, however the page hangs.
  milliseconds action{90000};
  // One live-view command (page size, input, state).
  milliseconds command{15000};
  // The page load of browser.open.
  milliseconds load{30000};
};

void set_browser_ctrl_timings(BrowserCtrlTimings t);
BrowserCtrlTimings browser_ctrl_timings();

}  // namespace pellix::node::browser_ctrl
