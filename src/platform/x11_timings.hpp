// How long the X11 screen and input layer waits on the X server.
#pragma once

#include <chrono>

namespace pellix::platform {

struct X11Timings {
  // A server that answers no request within this time counts as gone.
  std::chrono::milliseconds reply_wait{10000};
  // Time for clients to read key events before a spare keycode they refer to
  // is bound to another symbol or given back.
  std::chrono::milliseconds key_settle{40};
};

}  // namespace pellix::platform
