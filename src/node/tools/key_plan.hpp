// The keyboard tool's arguments as key strokes, as pure code: the key-name
// table (Windows virtual keys), the combination's order and the keysyms that
// stand for them on X11.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::tools {

struct VirtualKey {
  std::uint16_t code = 0;
  bool modifier = false;
};

// A name of the table, trimmed and lower-cased already; none when unknown.
std::optional<VirtualKey> virtual_key_named(std::string_view lowered);

struct KeyStroke {
  std::uint16_t vk = 0;
  bool press = true;
  bool operator==(const KeyStroke&) const = default;
};

// Modifiers down in the order written, the main key down and up, the
// modifiers up in reverse. Fails "不认识的键: {}" or "组合键里没认出主键".
Result<std::vector<KeyStroke>> plan_combination(std::string_view key);

struct Combination {
  std::string key;  // the trimmed key text, as answered
  std::vector<KeyStroke> strokes;
};
struct Typing {
  std::u32string text;  // code points, invalid UTF-8 as U+FFFD
};

// `key` when usable, else `text`, else "要给 text（要打的字）或 key（按键，如 ctrl+s）".
Result<std::variant<Combination, Typing>> parse_keyboard_request(const Json& args);

// The X keysym of a virtual key of the table.
std::uint32_t keysym_for_virtual_key(std::uint16_t vk);
// The X keysym that types one code point: Latin-1 where it has one, else 0x1000000 + code point.
std::uint32_t keysym_for_code_point(char32_t cp);

}  // namespace pellix::tools
