// The mouse tool's arguments and the pointer events they stand for, as pure
// code: the display layer only carries the events out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::tools {

// One wheel call sends at most this many clicks: a delta of 2^31 would
// otherwise be millions of X events.
inline constexpr std::int64_t kMaxWheelClicks = 100;
inline constexpr std::int64_t kWheelUnitsPerClick = 120;

struct MouseRequest {
  std::string action;  // trimmed, one of the seven
  std::int64_t x = 0, y = 0;  // pointer actions
  std::int32_t delta = 0;     // "scroll"
  bool scroll() const { return action == "scroll"; }
};

// Action, then x, then y, each failing with its own text; nothing else is read.
Result<MouseRequest> parse_mouse_request(const Json& args);

// The pixel of a desktop coordinate, pulled to the nearest edge: 0 … extent − 1.
std::int32_t clamp_to_screen(std::int64_t v, std::int64_t origin, std::uint32_t extent);

struct PointerEvent {
  enum class Kind { motion, press, release };
  Kind kind = Kind::motion;
  std::int32_t x = 0, y = 0;  // motion
  std::uint8_t button = 0;    // press, release: 1 left, 3 right, 4 wheel up, 5 wheel down
  bool operator==(const PointerEvent&) const = default;
};

// A pointer action on a screen of width × height (both at least 1).
std::vector<PointerEvent> pointer_events(const MouseRequest& req, std::uint32_t width, std::uint32_t height);

// "scroll": button 4 for a positive delta, 5 for a negative one, one click per
// 120 units rounded toward zero, at least one, at most kMaxWheelClicks; none for 0.
std::vector<PointerEvent> wheel_events(std::int32_t delta);

}  // namespace pellix::tools
