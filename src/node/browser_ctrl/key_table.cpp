/*
 * Turns text such as "ctrl+shift+a" into the key, code, virtual key code, typed text and modifier
 * bits of one key press. The parser splits off the modifiers, resolves the last part against the
 * named rows, the function keys or a single character, and then drops the text of command chords.
 * A modifier or key it can't resolve makes the whole chord fail. No state is kept between calls.
 */
#include "src/node/browser_ctrl/key_table.hpp"

#include <array>
#include <cctype>
#include <vector>

#include "src/base/utf8.hpp"

namespace pellix::node::browser_ctrl {

namespace {

struct NamedKey {
  std::string_view name;  // lower case
  std::string_view key;
  std::string_view code;
  int key_code;
  std::string_view text;
};

// The array length must follow the rows: an extra row fails to compile, while a missing one leaves
// an entry with empty fields. Aliases such as "esc" and "escape" are separate rows with the same
// values.
constexpr std::array<NamedKey, 26> kNamed = {{
    {"enter", "Enter", "Enter", 13, "\r"},
    {"return", "Enter", "Enter", 13, "\r"},
    {"tab", "Tab", "Tab", 9, ""},
    {"esc", "Escape", "Escape", 27, ""},
    {"escape", "Escape", "Escape", 27, ""},
    {"backspace", "Backspace", "Backspace", 8, ""},
    {"delete", "Delete", "Delete", 46, ""},
    {"del", "Delete", "Delete", 46, ""},
    {"insert", "Insert", "Insert", 45, ""},
    {"space", " ", "Space", 32, " "},
    {"up", "ArrowUp", "ArrowUp", 38, ""},
    {"arrowup", "ArrowUp", "ArrowUp", 38, ""},
    {"down", "ArrowDown", "ArrowDown", 40, ""},
    {"arrowdown", "ArrowDown", "ArrowDown", 40, ""},
    {"left", "ArrowLeft", "ArrowLeft", 37, ""},
    {"arrowleft", "ArrowLeft", "ArrowLeft", 37, ""},
    {"right", "ArrowRight", "ArrowRight", 39, ""},
    {"arrowright", "ArrowRight", "ArrowRight", 39, ""},
    {"home", "Home", "Home", 36, ""},
    {"end", "End", "End", 35, ""},
    {"pageup", "PageUp", "PageUp", 33, ""},
    {"pagedown", "PageDown", "PageDown", 34, ""},
    {"capslock", "CapsLock", "CapsLock", 20, ""},
    {"contextmenu", "ContextMenu", "ContextMenu", 93, ""},
    {"pause", "Pause", "Pause", 19, ""},
    {"printscreen", "PrintScreen", "PrintScreen", 44, ""},
}};

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// bytes of non-ASCII text can be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> modifier_bit(const std::string& name) {
  if (name == "ctrl" || name == "control") return kModCtrl;
  if (name == "alt") return kModAlt;
  if (name == "meta" || name == "cmd") return kModMeta;
  if (name == "shift") return kModShift;
  return std::nullopt;
}

// Tries the named rows first, then the function keys, then a single character, so a
// multi-character name is settled before the one-character rule refuses it.
std::optional<KeyPress> key_of(std::string_view name, int mods) {
  const bool shift = (mods & kModShift) != 0;
  KeyPress k;
  k.modifiers = mods;
  const std::string low = lower(name);
  for (const auto& n : kNamed) {
    if (n.name != low) continue;
    k.key = std::string(n.key);
    k.code = std::string(n.code);
    k.key_code = n.key_code;
    k.text = std::string(n.text);
    return k;
  }
  // The length bound leaves one or two digits, so std::stoi can't overflow. A lone "f" skips this
  // branch and is handled as a letter; "f13" passes the digit test but fails the range and is
  // refused further down.
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
    const std::string digits = low.substr(1);
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 12) {
        k.key = "F" + std::to_string(n);
        k.code = k.key;
        // F1 is 112 and F12 is 123, so "f5" gives 116. The text stays empty because function keys
        // type nothing.
        k.key_code = 111 + n;
        return k;
      }
    }
  }
  // Counts characters, not bytes, so one multi-byte character is accepted although its size is
  // above 1.
  if (utf8::count_chars(name) != 1) return std::nullopt;
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Shift alone decides the case: "shift+a" gives key "A" and "A" without shift gives "a", both
    // with code "KeyA" and key code 65.
    k.key = std::string(1, shift ? up : lo);
    k.code = std::string("Key") + up;
    k.key_code = up;
  } else if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) {
    k.key = std::string(name);
    k.code = std::string("Digit") + name[0];
    k.key_code = name[0];
  } else {
    k.key = std::string(name);  // a character off the table types itself
  }
  k.text = k.key;
  return k;
}

}  // namespace

std::optional<KeyPress> parse_keys(std::string_view keys) {
  if (keys.empty()) return std::nullopt;
  // The last part is the key ("ctrl++" presses "+"); the ones before it are modifiers.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = keys.find('+', start);
    // A plus at the very end belongs to the key, which also keeps the last part from being empty.
    // "ctrl+" therefore stays one part and is refused as an unknown key.
    if (plus == std::string_view::npos || plus + 1 == keys.size()) {
      parts.push_back(keys.substr(start));
      break;
    }
    parts.push_back(keys.substr(start, plus - start));
    start = plus + 1;
  }
  int mods = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(lower(parts[i]));
    if (!bit) return std::nullopt;
    mods |= *bit;
  }
  auto k = key_of(parts.back(), mods);
  if (!k) return std::nullopt;
  // A chord with ctrl, alt or meta is a command, not typing.
  if (mods & (kModCtrl | kModAlt | kModMeta)) k->text.clear();
  return k;
}

}  // namespace pellix::node::browser_ctrl
