#include "src/node/tools/mouse_plan.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace pellix::tools {
namespace {

using K = PointerEvent::Kind;

TEST(MousePlanTest, ArgumentsFailInThePartsOrder) {
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {Json::object(), "action 要是 move/click/dbl/right/down/up/scroll 之一"},
      {Json{{"action", " Click"}, {"x", 1}, {"y", 1}}, "action 要是 move/click/dbl/right/down/up/scroll 之一"},
      {Json{{"action", 3}}, "action 要是 move/click/dbl/right/down/up/scroll 之一"},
      {Json{{"action", "click"}, {"x", 100.5}, {"y", 1}}, "缺 x（屏幕坐标）"},
      {Json{{"action", "click"}, {"x", "100"}, {"y", 1}}, "缺 x（屏幕坐标）"},
      {Json{{"action", "click"}, {"x", 9223372036854775808ull}, {"y", 1}}, "缺 x（屏幕坐标）"},
      {Json{{"action", "click"}, {"x", 100}}, "缺 y（屏幕坐标）"},
      {Json{{"action", "move"}, {"x", 1}, {"y", true}}, "缺 y（屏幕坐标）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto got = parse_mouse_request(c.args);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  auto scroll = parse_mouse_request(Json{{"action", " scroll\t"}});
  ASSERT_TRUE(scroll.ok());
  EXPECT_EQ(scroll->action, "scroll");
  EXPECT_EQ(scroll->delta, 0);
}

TEST(MousePlanTest, PointIsPulledToTheNearestEdgeWithoutOverflow) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t v;
    std::int64_t origin;
    std::int32_t want;
  };
  const Case cases[] = {
      {-50, 0, 0},        {0, 0, 0},          {10, 0, 10},          {1919, 0, 1919},    {1920, 0, 1919},
      {19200, 0, 1919},   {kMax, 0, 1919},    {kMin, 0, 0},         {kMax, kMin, 1919}, {kMin + 5, kMin, 5},
      {-1920, -1920, 0},  {-1, -1920, 1919},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " from " + std::to_string(c.origin));
    EXPECT_EQ(clamp_to_screen(c.v, c.origin, 1920), c.want);
  }
}

TEST(MousePlanTest, ActionsBecomeTheirEventSequences) {
  const PointerEvent at{K::motion, 100, 10, 0};
  const PointerEvent ld{K::press, 0, 0, 1}, lu{K::release, 0, 0, 1}, rd{K::press, 0, 0, 3}, ru{K::release, 0, 0, 3};
  struct Case {
    const char* action;
    std::vector<PointerEvent> want;
  };
  const Case cases[] = {
      {"move", {at}},
      {"down", {at, ld}},
      {"up", {at, lu}},
      {"click", {at, ld, lu}},
      {"dbl", {at, ld, lu, ld, lu}},
      {"right", {at, rd, ru}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto req = parse_mouse_request(Json{{"action", c.action}, {"x", 100}, {"y", 10}});
    ASSERT_TRUE(req.ok()) << req.error();
    EXPECT_EQ(pointer_events(*req, 640, 480), c.want);
  }
}

TEST(MousePlanTest, WheelClicksRoundTowardZeroAndAreCapped) {
  struct Case {
    Json delta;
    std::uint8_t button;
    std::size_t clicks;
  };
  const Case cases[] = {
      {Json(), 0, 0},
      {Json(0), 0, 0},
      {Json(-120), 5, 1},
      {Json(240), 4, 2},
      {Json(60), 4, 1},
      {Json(-359), 5, 2},
      {Json(1.5e3), 0, 0},  // fractional counts as absent
      {Json(9223372036854775807ll), 4, 100},
      {Json(-9223372036854775807ll - 1), 5, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta.dump());
    Json args{{"action", "scroll"}};
    if (!c.delta.is_null()) args["delta"] = c.delta;
    auto req = parse_mouse_request(args);
    ASSERT_TRUE(req.ok());
    const auto events = pointer_events(*req, 1, 1);
    ASSERT_EQ(events.size(), c.clicks * 2);
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i], (PointerEvent{i % 2 ? K::release : K::press, 0, 0, c.button}));
    }
  }
}

}  // namespace
}  // namespace pellix::tools
