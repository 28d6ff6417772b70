// Synthetic pointer and key events on an X display (XTEST).
//
// Thread-safety: one InputConnection per call and thread; blocking. Spare
// keycodes bound for typed symbols are given back when the connection ends,
// so callers that type must not overlap (the keyboard tool serialises).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "src/platform/x11_timings.hpp"

namespace pellix::platform {

enum class InputFault {
  no_display,  // no connection to the display
  no_xtest,    // the server lacks the XTEST extension
};

class InputConnection {
 public:
  // display "" is the one named by DISPLAY.
  static std::variant<std::unique_ptr<InputConnection>, InputFault> open(const std::string& display,
                                                                         const X11Timings& timings = {});
  ~InputConnection();
  InputConnection(const InputConnection&) = delete;
  InputConnection& operator=(const InputConnection&) = delete;

  std::uint32_t screen_width() const;
  std::uint32_t screen_height() const;

  // Each event is checked with the server: false when it was refused or the
  // connection is gone.
  bool move_pointer(std::int32_t x, std::int32_t y);
  bool button(std::uint8_t button, bool press);
  // A key by keysym; a symbol no keycode carries is bound to a spare keycode
  // until the connection ends.
  bool key(std::uint32_t keysym, bool press);

  struct Impl;

 private:
  explicit InputConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellix::platform
