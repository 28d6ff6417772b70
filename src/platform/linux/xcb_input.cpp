// Synthetic input over XCB's XTEST. Keysyms that no keycode carries in its
// first column are bound to spare keycodes (ones without any symbol) for the
// life of the connection; the old mapping comes back when it ends.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "src/platform/input.hpp"
#include "src/platform/linux/xcb_link.hpp"

namespace pellix::platform {

struct InputConnection::Impl {
  explicit Impl(const std::string& display, const X11Timings& t) : link(display, t) {}
  ~Impl() { give_back_spares(); }

  xcb::Link link;
  xcb_keycode_t min_code = 0;
  int per_code = 0;                   // keysyms per keycode
  std::vector<xcb_keysym_t> syms;     // the mapping as it was, per_code for each keycode from min_code
  std::vector<xcb_keycode_t> spares;  // keycodes without any symbol
  struct Bound {
    xcb_keycode_t code = 0;
    std::uint64_t last_use = 0;
  };
  std::map<xcb_keysym_t, Bound> bound;  // keysym → spare keycode bound to it
  std::uint64_t uses = 0;
  bool mapping_read = false;

  bool fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    const xcb_window_t root = type == XCB_MOTION_NOTIFY ? link.screen()->root : xcb_window_t{XCB_WINDOW_NONE};
    return link.accepted(xcb_test_fake_input_checked(link.c(), type, detail, XCB_CURRENT_TIME, root, x, y, 0));
  }

  bool read_mapping() {
    if (mapping_read) return true;
    const xcb_setup_t* setup = xcb_get_setup(link.c());
    min_code = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto r = link.reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping(link.c(), min_code, static_cast<std::uint8_t>(count)));
    if (!r || r->keysyms_per_keycode == 0) return false;
    per_code = r->keysyms_per_keycode;
    const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(r.get());
    syms.assign(all, all + xcb_get_keyboard_mapping_keysyms_length(r.get()));
    for (int i = 0; i < count && (i + 1) * per_code <= static_cast<int>(syms.size()); ++i) {
      const auto first = syms.begin() + i * per_code;
      if (std::all_of(first, first + per_code, [](xcb_keysym_t s) { return s == 0; })) {
        spares.push_back(static_cast<xcb_keycode_t>(min_code + i));
      }
    }
    mapping_read = true;
    return true;
  }

  std::optional<xcb_keycode_t> carried(xcb_keysym_t keysym) const {
    for (std::size_t i = 0; (i + 1) * per_code <= syms.size(); ++i) {
      if (syms[i * per_code] == keysym) return static_cast<xcb_keycode_t>(min_code + i);
    }
    return std::nullopt;
  }

  bool set_code(xcb_keycode_t code, xcb_keysym_t keysym) {
    const std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per_code), keysym);
    return link.accepted(xcb_change_keyboard_mapping_checked(link.c(), 1, code, static_cast<std::uint8_t>(per_code),
                                                             row.data()));
  }

  std::optional<xcb_keycode_t> code_for(xcb_keysym_t keysym) {
    if (!read_mapping()) return std::nullopt;
    if (auto c = carried(keysym)) return c;
    if (auto it = bound.find(keysym); it != bound.end()) {
      it->second.last_use = ++uses;
      return it->second.code;
    }
    xcb_keycode_t code = 0;
    if (bound.size() < spares.size()) {
      code = spares[bound.size()];
    } else if (!spares.empty()) {
      // Reuse the least recently used spare once clients have read its events.
      auto lru = std::min_element(bound.begin(), bound.end(),
                                  [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
      code = lru->second.code;
      bound.erase(lru);
      std::this_thread::sleep_for(link.timings().key_settle);
    } else {
      return std::nullopt;
    }
    if (!set_code(code, keysym)) return std::nullopt;
    bound[keysym] = Bound{code, ++uses};
    return code;
  }

  void give_back_spares() {
    if (bound.empty() || !link.ok()) return;
    std::this_thread::sleep_for(link.timings().key_settle);
    for (const auto& [keysym, b] : bound) (void)set_code(b.code, 0);
    bound.clear();
  }
};

InputConnection::InputConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputConnection::~InputConnection() = default;

std::variant<std::unique_ptr<InputConnection>, InputFault> InputConnection::open(const std::string& display,
                                                                                  const X11Timings& timings) {
  auto impl = std::make_unique<Impl>(display, timings);
  if (!impl->link.ok()) return InputFault::no_display;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(impl->link.c(), &xcb_test_id);
  if (!ext || !ext->present) return InputFault::no_xtest;
  auto version = impl->link.reply<xcb_test_get_version_reply_t>(xcb_test_get_version(impl->link.c(), 2, 2));
  if (!version) return InputFault::no_xtest;
  return std::unique_ptr<InputConnection>(new InputConnection(std::move(impl)));
}

std::uint32_t InputConnection::screen_width() const { return impl_->link.screen()->width_in_pixels; }
std::uint32_t InputConnection::screen_height() const { return impl_->link.screen()->height_in_pixels; }

bool InputConnection::move_pointer(std::int32_t x, std::int32_t y) {
  const auto clip = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767)); };
  return impl_->fake(XCB_MOTION_NOTIFY, 0, clip(x), clip(y));
}

bool InputConnection::button(std::uint8_t b, bool press) {
  return impl_->fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b);
}

bool InputConnection::key(std::uint32_t keysym, bool press) {
  const auto code = impl_->code_for(keysym);
  if (!code) return false;
  return impl_->fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *code);
}

}  // namespace pellix::platform
