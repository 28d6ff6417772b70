#include "src/node/tools/key_plan.hpp"

#include <gtest/gtest.h>

namespace pellix::tools {
namespace {

std::vector<KeyStroke> downs_then_ups(std::vector<std::uint16_t> down, std::vector<std::uint16_t> up) {
  std::vector<KeyStroke> out;
  for (auto v : down) out.push_back({v, true});
  for (auto v : up) out.push_back({v, false});
  return out;
}

TEST(KeyPlanTest, CombinationEdgeLines) {
  struct Case {
    const char* key;
    std::vector<KeyStroke> want;
  };
  const Case cases[] = {
      {"Ctrl+Shift+Esc", downs_then_ups({0x11, 0x10, 0x1B}, {0x1B, 0x10, 0x11})},
      {"ctrl+f", downs_then_ups({0x11, 0x46}, {0x46, 0x11})},
      {"f5", downs_then_ups({0x74}, {0x74})},
      {"F24", downs_then_ups({0x87}, {0x87})},
      {"f007", downs_then_ups({0x76}, {0x76})},
      {"a+b", downs_then_ups({0x42}, {0x42})},
      {" ctrl + + s ", downs_then_ups({0x11, 0x53}, {0x53, 0x11})},
      {"ctrl+ctrl+alt+win+9", downs_then_ups({0x11, 0x11, 0x12, 0x5B, 0x39}, {0x39, 0x5B, 0x12, 0x11, 0x11})},
      {"PgDn", downs_then_ups({0x22}, {0x22})},
      {"PRTSC", downs_then_ups({0x2C}, {0x2C})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto got = plan_combination(c.key);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(KeyPlanTest, UnknownPartsAndNoMainKeyFail) {
  struct Case {
    const char* key;
    const char* error;
  };
  const Case cases[] = {
      {"f25", "不认识的键: f25"},   {"F0", "不认识的键: F0"},     {"fx", "不认识的键: fx"},
      {"ctrl+Foo+s", "不认识的键: Foo"}, {"ctrl+ é ", "不认识的键: é"},  {"ctrl+;", "不认识的键: ;"},
      {"ctrl+\u212A", "不认识的键: \u212A"},  // Kelvin sign: not the letter K
      {"ctrl", "组合键里没认出主键"}, {"ctrl++", "组合键里没认出主键"}, {"+", "组合键里没认出主键"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto got = plan_combination(c.key);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(KeyPlanTest, KeyComesBeforeTextAndTextIsCountedInCodePoints) {
  auto both = parse_keyboard_request(Json{{"key", " Ctrl+S "}, {"text", "abc"}});
  ASSERT_TRUE(both.ok());
  ASSERT_TRUE(std::holds_alternative<Combination>(*both));
  EXPECT_EQ(std::get<Combination>(*both).key, "Ctrl+S");

  auto blank_key = parse_keyboard_request(Json{{"key", "   "}, {"text", "abc"}});
  ASSERT_TRUE(blank_key.ok());
  EXPECT_EQ(std::get<Typing>(*blank_key).text, U"abc");

  auto wide = parse_keyboard_request(Json{{"text", "中文😀"}});
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(std::get<Typing>(*wide).text, U"中文😀");

  auto spaces = parse_keyboard_request(Json{{"text", " \n"}});
  ASSERT_TRUE(spaces.ok());
  EXPECT_EQ(std::get<Typing>(*spaces).text, U" \n");

  for (const Json& args : {Json::object(), Json{{"text", ""}}, Json{{"key", 5}, {"text", 5}}, Json("ctrl+s")}) {
    SCOPED_TRACE(args.dump());
    auto got = parse_keyboard_request(args);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "要给 text（要打的字）或 key（按键，如 ctrl+s）");
  }
}

TEST(KeyPlanTest, KeysymsOfKeysAndCodePoints) {
  const std::pair<std::uint16_t, std::uint32_t> keys[] = {
      {0x11, 0xffe3}, {0x5B, 0xffeb}, {0x0D, 0xff0d}, {0x2E, 0xffff}, {0x70, 0xffbe},
      {0x87, 0xffd5}, {0x41, 'a'},    {0x5A, 'z'},    {0x30, '0'},    {0x20, ' '},
  };
  for (const auto& [vk, keysym] : keys) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(keysym_for_virtual_key(vk), keysym);
  }
  const std::pair<char32_t, std::uint32_t> points[] = {
      {U'H', 'H'},       {U'~', '~'},        {U'\u00e9', 0xe9},   {U'\t', 0x1000009},
      {U'\n', 0x100000a}, {U'\u007f', 0x100007f}, {U'中', 0x1004e2d}, {U'😀', 0x101f600},
  };
  for (const auto& [cp, keysym] : points) {
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    EXPECT_EQ(keysym_for_code_point(cp), keysym);
  }
}

}  // namespace
}  // namespace pellix::tools
