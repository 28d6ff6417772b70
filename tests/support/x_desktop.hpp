// An Xvfb of a given size and depth with the event recorder client on it
// (tests/support/x_event_recorder.cpp): the active, focused, titled window
// over the whole screen in four colour blocks, whose events the test reads.
// A test target using it defines PELLIX_X_RECORDER_BIN.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_harness.hpp"

namespace pellix::testing {

class XDesktop {
 public:
  explicit XDesktop(const std::string& screen = "320x200x24", const std::string& title = "记录窗")
      : xvfb_(screen) {
    if (xvfb_.display().empty()) return;
    client_ = std::make_unique<Child>(std::vector<std::string>{PELLIX_X_RECORDER_BIN, title},
                                      std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()}},
                                      dir_.path() / "events.log");
    ready_ = !wait_lines(1, std::chrono::seconds(20)).empty() && lines().front() == "ready";
  }

  bool ready() const { return ready_; }
  const std::string& display() const { return xvfb_.display(); }
  void stop_server() { xvfb_.stop(); }
  void signal_server(int sig) const { xvfb_.signal(sig); }

  // The recorder's lines after "ready".
  std::vector<std::string> events() const {
    auto all = lines();
    if (!all.empty()) all.erase(all.begin());
    return all;
  }
  // Waits until at least n events were recorded (or the limit passed).
  std::vector<std::string> wait_events(std::size_t n,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto got = wait_lines(n + 1, limit);
    if (!got.empty()) got.erase(got.begin());
    return got;
  }

  // The whole keyboard mapping, keysyms_per_keycode first; empty when unreadable.
  std::vector<std::uint32_t> keyboard_mapping() const {
    std::vector<std::uint32_t> out;
    xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
    if (!xcb_connection_has_error(c)) {
      const xcb_setup_t* s = xcb_get_setup(c);
      auto* r = xcb_get_keyboard_mapping_reply(
          c, xcb_get_keyboard_mapping(c, s->min_keycode, s->max_keycode - s->min_keycode + 1), nullptr);
      if (r) {
        out.push_back(r->keysyms_per_keycode);
        const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(r);
        out.insert(out.end(), k, k + xcb_get_keyboard_mapping_keysyms_length(r));
        std::free(r);
      }
    }
    xcb_disconnect(c);
    return out;
  }

 private:
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(dir_.path() / "events.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> wait_lines(std::size_t n, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    auto got = lines();
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      got = lines();
    }
    return got;
  }

  TempDir dir_;
  Xvfb xvfb_;
  std::unique_ptr<Child> client_;
  bool ready_ = false;
};

}  // namespace pellix::testing
