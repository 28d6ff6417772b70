// One key table for the agent's browser.key and the live view's "key" input:
// the live page's names ("enter", "pageup", "f5", "a") and the model's
// ("Enter", "ArrowUp", "Escape", one character), in any letter case, with
// modifiers "ctrl", "alt", "meta", "shift" joined by "+" in front.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::node::browser_ctrl {

// DevTools modifier bits.
inline constexpr int kModAlt = 1, kModCtrl = 2, kModMeta = 4, kModShift = 8;

struct KeyPress {
  std::string key;   // KeyboardEvent.key
  std::string code;  // KeyboardEvent.code, empty for characters off the keyboard
  int key_code = 0;  // windowsVirtualKeyCode
  std::string text;  // what the key types; empty when it types nothing or a modifier other than shift is held
  int modifiers = 0;
};

// None for a name the table does not know.
std::optional<KeyPress> parse_keys(std::string_view keys);

}  // namespace pellix::node::browser_ctrl
