#include "src/node/tools/key_plan.hpp"

#include <array>
#include <optional>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

struct Named {
  std::string_view name;
  std::uint16_t vk;
  bool modifier;
};

constexpr std::array<Named, 32> kNames = {{
    {"ctrl", 0x11, true},       {"control", 0x11, true},   {"alt", 0x12, true},      {"menu", 0x12, true},
    {"shift", 0x10, true},      {"win", 0x5B, true},       {"windows", 0x5B, true},  {"meta", 0x5B, true},
    {"enter", 0x0D, false},     {"return", 0x0D, false},   {"esc", 0x1B, false},     {"escape", 0x1B, false},
    {"tab", 0x09, false},       {"space", 0x20, false},    {"backspace", 0x08, false}, {"back", 0x08, false},
    {"delete", 0x2E, false},    {"del", 0x2E, false},      {"insert", 0x2D, false},  {"ins", 0x2D, false},
    {"home", 0x24, false},      {"end", 0x23, false},      {"pageup", 0x21, false},  {"pgup", 0x21, false},
    {"pagedown", 0x22, false},  {"pgdn", 0x22, false},     {"up", 0x26, false},      {"down", 0x28, false},
    {"left", 0x25, false},      {"right", 0x27, false},    {"capslock", 0x14, false}, {"caps", 0x14, false},
}};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "f1" … "f24", leading zeros allowed.
std::optional<std::uint16_t> function_key(std::string_view s) {
  if (s.size() < 2 || s[0] != 'f') return std::nullopt;
  unsigned n = 0;
  for (const char c : s.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 24) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return static_cast<std::uint16_t>(0x70 + n - 1);
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    out += utf8::decode_at(s, i, len);
    i += len;
  }
  return out;
}

}  // namespace

std::optional<VirtualKey> virtual_key_named(std::string_view lowered) {
  for (const auto& n : kNames) {
    if (n.name == lowered) return VirtualKey{n.vk, n.modifier};
  }
  if (lowered == "printscreen" || lowered == "prtsc") return VirtualKey{0x2C, false};
  if (auto f = function_key(lowered)) return VirtualKey{*f, false};
  if (lowered.size() == 1) {
    const char c = lowered[0];
    if (c >= 'a' && c <= 'z') return VirtualKey{static_cast<std::uint16_t>(c - 'a' + 'A'), false};
    if (c >= '0' && c <= '9') return VirtualKey{static_cast<std::uint16_t>(c), false};
  }
  return std::nullopt;
}

Result<std::vector<KeyStroke>> plan_combination(std::string_view key) {
  std::vector<std::uint16_t> modifiers;
  std::optional<std::uint16_t> main;
  std::string_view rest = utf8::trim(key);
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view part = utf8::trim(rest.substr(0, plus));
    if (!part.empty()) {
      const auto vk = virtual_key_named(ascii_lower(part));
      if (!vk) return fail(fill(texts::kUnknownKey, part));
      if (vk->modifier) {
        modifiers.push_back(vk->code);
      } else {
        main = vk->code;
      }
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!main) return fail(std::string(texts::kNoMainKey));
  std::vector<KeyStroke> out;
  for (const auto m : modifiers) out.push_back({m, true});
  out.push_back({*main, true});
  out.push_back({*main, false});
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) out.push_back({*it, false});
  return out;
}

Result<std::variant<Combination, Typing>> parse_keyboard_request(const Json& args) {
  const std::string key(utf8::trim(json_string_or(args, "key")));
  if (!key.empty()) {
    auto strokes = plan_combination(key);
    if (!strokes) return std::move(strokes).take_error();
    return std::variant<Combination, Typing>(Combination{key, std::move(*strokes)});
  }
  const std::string text = json_string_or(args, "text");
  if (!text.empty()) return std::variant<Combination, Typing>(Typing{code_points(text)});
  return fail(std::string(texts::kNoKeyOrText));
}

std::uint32_t keysym_for_virtual_key(std::uint16_t vk) {
  switch (vk) {
    case 0x11: return 0xffe3;  // Control_L
    case 0x12: return 0xffe9;  // Alt_L
    case 0x10: return 0xffe1;  // Shift_L
    case 0x5B: return 0xffeb;  // Super_L
    case 0x0D: return 0xff0d;  // Return
    case 0x1B: return 0xff1b;  // Escape
    case 0x09: return 0xff09;  // Tab
    case 0x20: return 0x0020;  // space
    case 0x08: return 0xff08;  // BackSpace
    case 0x2E: return 0xffff;  // Delete
    case 0x2D: return 0xff63;  // Insert
    case 0x24: return 0xff50;  // Home
    case 0x23: return 0xff57;  // End
    case 0x21: return 0xff55;  // Prior
    case 0x22: return 0xff56;  // Next
    case 0x25: return 0xff51;  // Left
    case 0x26: return 0xff52;  // Up
    case 0x27: return 0xff53;  // Right
    case 0x28: return 0xff54;  // Down
    case 0x14: return 0xffe5;  // Caps_Lock
    case 0x2C: return 0xff61;  // Print
    default: break;
  }
  if (vk >= 0x70 && vk <= 0x87) return 0xffbe + (vk - 0x70);  // F1 … F24
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';            // the key's unshifted symbol
  return vk;                                                     // digits
}

std::uint32_t keysym_for_code_point(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x1000000 + static_cast<std::uint32_t>(cp);
}

}  // namespace pellix::tools
