// A small X client for the screen and input tests: one window over the whole
// screen in four colour blocks (red, green / blue, white quadrants), titled by
// its argument, the active window holding the focus. It prints "ready" and
// then one line per pointer or key event:
//   motion X Y | press B X Y | release B X Y | key DOWN|UP KEYSYM-HEX STATE-HEX
// A key's symbol is read from the mapping in force when the event arrives.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c;
xcb_screen_t* screen;
// The keyboard table: syms is flat, with per_code symbols for each keycode from min_code up.
// read_mapping() replaces all three values together.
xcb_keycode_t min_code;
int per_code;
std::vector<xcb_keysym_t> syms;

// The 0 in the request lets the server create a name it doesn't know yet. Each call waits for a
// round trip; no reply gives 0, the "none" atom.
xcb_atom_t atom(const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

void read_mapping() {
  const xcb_setup_t* setup = xcb_get_setup(c);
  min_code = setup->min_keycode;
  // Both ends of the keycode range count, hence the + 1: codes 8 to 255 are 248.
  auto* r = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, min_code, setup->max_keycode - setup->min_keycode + 1), nullptr);
  if (!r) std::exit(3);
  per_code = r->keysyms_per_keycode;
  const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(r);
  // The symbols lie inside the reply, so they are copied before it is freed.
  syms.assign(all, all + xcb_get_keyboard_mapping_keysyms_length(r));
  std::free(r);
}

// A channel at full strength is its whole mask: with masks ff0000, ff00 and ff, red plus green
// gives ffff00. Taking the masks from the visual keeps this independent of the screen's depth.
std::uint32_t pixel(const xcb_visualtype_t* v, bool r, bool g, bool b) {
  return (r ? v->red_mask : 0) | (g ? v->green_mask : 0) | (b ? v->blue_mask : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string title = argc > 1 ? argv[1] : "";
  c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even when it fails, so the error state is what tells.
  // The null name makes it use DISPLAY.
  if (xcb_connection_has_error(c)) return 2;
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_visualtype_t* visual = nullptr;
  // The window uses the root's visual, so the colour masks must come from that same one.
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) visual = v.data;
    }
  }
  if (!visual) return 2;
  read_mapping();
  const std::uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
  const xcb_window_t win = xcb_generate_id(c);
  const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  // The values must follow the order of the mask's bits, lowest first: background,
  // override-redirect, events. Override-redirect keeps a window manager from moving or framing the
  // window.
  const std::uint32_t values[] = {
      screen->black_pixel, 1,
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, mask, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
                      title.data());
  xcb_map_window(c, win);
  // The client sets this root property itself, a job that usually falls to a window manager.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                      &win);
  xcb_flush(c);

  bool ready = false;
  // Ends with a null event when the connection breaks, for example when the server stops; the
  // program then exits with 0.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    // The top bit marks events sent by another client; without it they take the same cases as the
    // server's own.
    switch (e->response_type & 0x7f) {
      case XCB_EXPOSE: {
        // The count says how many expose events are still to follow; the drawing waits for the
        // last.
        if (reinterpret_cast<xcb_expose_event_t*>(e)->count != 0) break;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, win, 0, nullptr);
        const struct {
          bool r, g, b;
          std::int16_t x, y;
        } blocks[] = {{1, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 1}, {1, 1, 1, 1, 1}};
        for (const auto& b : blocks) {
          const std::uint32_t fg = pixel(visual, b.r, b.g, b.b);
          xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fg);
          // Rounding up covers odd sizes: for w = 321 a block is 161 wide and the right one starts
          // at 160, so no column is left bare. The shared column goes to the block drawn later.
          const xcb_rectangle_t rect{static_cast<std::int16_t>(b.x * (w / 2)), static_cast<std::int16_t>(b.y * (h / 2)),
                                     static_cast<std::uint16_t>(w - w / 2), static_cast<std::uint16_t>(h - h / 2)};
          xcb_poly_fill_rectangle(c, win, gc, 1, &rect);
        }
        xcb_free_gc(c, gc);
        if (!ready) {
          // Focus can only go to a viewable window, which the first expose shows it to be. Later
          // exposes just repaint.
          xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
          // A round trip: the drawing and the focus are done before "ready".
          std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
          std::printf("ready\n");
          ready = true;
        }
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        std::printf("motion %d %d\n", m->root_x, m->root_y);
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        std::printf("%s %d %d %d\n", (e->response_type & 0x7f) == XCB_BUTTON_PRESS ? "press" : "release", b->detail,
                    b->root_x, b->root_y);
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // Picks the key's first symbol, whatever the modifiers: with min_code 8 and per_code 7,
        // keycode 38 is at 30 * 7 = 210. Past the table's end the symbol is 0.
        const std::size_t at = static_cast<std::size_t>(k->detail - min_code) * per_code;
        const xcb_keysym_t sym = at < syms.size() ? syms[at] : 0;
        std::printf("key %s %x %x\n", (e->response_type & 0x7f) == XCB_KEY_PRESS ? "DOWN" : "UP", sym, k->state);
        break;
      }
      case XCB_MAPPING_NOTIFY:
        // The server sends this event to clients without their asking. Reading the table here lets
        // the key events handled after it use the new symbols.
        if (reinterpret_cast<xcb_mapping_notify_event_t*>(e)->request == XCB_MAPPING_KEYBOARD) read_mapping();
        break;
      default:
        break;
    }
    // Output to a file or pipe is buffered in blocks, so without the flush a waiting reader would
    // not see the line yet.
    std::fflush(stdout);
    std::free(e);
  }
  return 0;
}
