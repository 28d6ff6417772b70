#include "src/node/tools/mouse_plan.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "src/base/utf8.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

constexpr std::array<std::string_view, 7> kActions = {"move", "click", "dbl", "right", "down", "up", "scroll"};

PointerEvent press(std::uint8_t b) { return {PointerEvent::Kind::press, 0, 0, b}; }
PointerEvent release(std::uint8_t b) { return {PointerEvent::Kind::release, 0, 0, b}; }

}  // namespace

Result<MouseRequest> parse_mouse_request(const Json& args) {
  MouseRequest req;
  req.action = std::string(utf8::trim(json_string_or(args, "action")));
  if (std::find(kActions.begin(), kActions.end(), req.action) == kActions.end()) {
    return fail(std::string(texts::kBadMouseAction));
  }
  if (req.scroll()) {
    const std::int64_t d = json_i64(args, "delta").value_or(0);
    req.delta = static_cast<std::int32_t>(std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(),
                                                                    std::numeric_limits<std::int32_t>::max()));
    return req;
  }
  const auto x = json_i64(args, "x");
  if (!x) return fail(std::string(texts::kMissingX));
  const auto y = json_i64(args, "y");
  if (!y) return fail(std::string(texts::kMissingY));
  req.x = *x;
  req.y = *y;
  return req;
}

std::int32_t clamp_to_screen(std::int64_t v, std::int64_t origin, std::uint32_t extent) {
  if (v <= origin || extent == 0) return 0;
  // v > origin: the difference fits in 64 unsigned bits whatever the signs.
  const std::uint64_t offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(origin);
  return static_cast<std::int32_t>(std::min<std::uint64_t>(offset, extent - 1));
}

std::vector<PointerEvent> pointer_events(const MouseRequest& req, std::uint32_t width, std::uint32_t height) {
  if (req.scroll()) return wheel_events(req.delta);
  std::vector<PointerEvent> out{{PointerEvent::Kind::motion, clamp_to_screen(req.x, 0, width),
                                 clamp_to_screen(req.y, 0, height), 0}};
  const std::string& a = req.action;
  if (a == "down" || a == "click" || a == "dbl") out.push_back(press(1));
  if (a == "up" || a == "click" || a == "dbl") out.push_back(release(1));
  if (a == "dbl") {
    out.push_back(press(1));
    out.push_back(release(1));
  }
  if (a == "right") {
    out.push_back(press(3));
    out.push_back(release(3));
  }
  return out;
}

std::vector<PointerEvent> wheel_events(std::int32_t delta) {
  if (delta == 0) return {};
  const std::int64_t units = delta < 0 ? -static_cast<std::int64_t>(delta) : delta;
  const std::int64_t clicks = std::clamp<std::int64_t>(units / kWheelUnitsPerClick, 1, kMaxWheelClicks);
  const std::uint8_t button = delta > 0 ? 4 : 5;
  std::vector<PointerEvent> out;
  for (std::int64_t i = 0; i < clicks; ++i) {
    out.push_back(press(button));
    out.push_back(release(button));
  }
  return out;
}

}  // namespace pellix::tools
