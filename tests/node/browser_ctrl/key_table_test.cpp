#include "src/node/browser_ctrl/key_table.hpp"

#include <gtest/gtest.h>

namespace pellix::node::browser_ctrl {
namespace {

TEST(KeyTable, PageAndModelNamesInAnyCase) {
  struct Case {
    const char* keys;
    const char* key;
    const char* code;
    int key_code;
    const char* text;
    int mods;
  };
  const Case cases[] = {
      {"enter", "Enter", "Enter", 13, "\r", 0},
      {"Enter", "Enter", "Enter", 13, "\r", 0},
      {"ArrowUp", "ArrowUp", "ArrowUp", 38, "", 0},
      {"up", "ArrowUp", "ArrowUp", 38, "", 0},
      {"esc", "Escape", "Escape", 27, "", 0},
      {"ESCAPE", "Escape", "Escape", 27, "", 0},
      {"pagedown", "PageDown", "PageDown", 34, "", 0},
      {"space", " ", "Space", 32, " ", 0},
      {"f12", "F12", "F12", 123, "", 0},
      {"a", "a", "KeyA", 65, "a", 0},
      {"shift+a", "A", "KeyA", 65, "A", kModShift},
      {"ctrl+a", "a", "KeyA", 65, "", kModCtrl},
      {"CTRL+SHIFT+A", "A", "KeyA", 65, "", kModCtrl | kModShift},
      {"ctrl+alt+delete", "Delete", "Delete", 46, "", kModCtrl | kModAlt},
      {"meta+shift+tab", "Tab", "Tab", 9, "", kModMeta | kModShift},
      {"7", "7", "Digit7", 55, "7", 0},
      {"ctrl++", "+", "", 0, "", kModCtrl},
      {"好", "好", "", 0, "好", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto k = parse_keys(c.keys);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->key, c.key);
    EXPECT_EQ(k->code, c.code);
    EXPECT_EQ(k->key_code, c.key_code);
    EXPECT_EQ(k->text, c.text);
    EXPECT_EQ(k->modifiers, c.mods);
  }
}

TEST(KeyTable, UnknownNamesAndModifiersAreRefused) {
  for (const char* keys : {"", "f13", "f0", "enterr", "hyper+a", "ctrl+", "ab", "ctrl+shift", "é+a"}) {
    SCOPED_TRACE(keys);
    EXPECT_FALSE(parse_keys(keys).has_value());
  }
}

}  // namespace
}  // namespace pellix::node::browser_ctrl
