#include "src/platform/linux/xcb_link.hpp"

#include <poll.h>
#include <xcb/xcbext.h>

namespace pellix::platform::xcb {

Link::Link(const std::string& display, const X11Timings& timings) : timings_(timings) {
  int screen_number = 0;
  c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  if (xcb_connection_has_error(c_)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; it.rem > 0 && i < screen_number; ++i) xcb_screen_next(&it);
  if (it.rem > 0) screen_ = it.data;
}

Link::~Link() {
  if (c_) xcb_disconnect(c_);
}

bool Link::ok() const { return c_ && !xcb_connection_has_error(c_) && screen_; }

void* Link::await(unsigned int sequence) {
  if (!ok()) {
    xcb_discard_reply(c_, sequence);
    return nullptr;
  }
  if (xcb_flush(c_) <= 0) return nullptr;
  const auto until = std::chrono::steady_clock::now() + timings_.reply_wait;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c_, sequence, &reply, &error)) {
      std::free(error);
      return reply;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      xcb_discard_reply(c_, sequence);
      return nullptr;
    }
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    (void)::poll(&p, 1, static_cast<int>(left.count()));
  }
}

bool Link::accepted(xcb_void_cookie_t cookie) {
  // A round trip behind the request: once its reply is in, the request's
  // error (if any) has arrived too, and the check below does not block.
  auto sync = reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c_));
  if (!sync) return false;
  xcb_generic_error_t* error = xcb_request_check(c_, cookie);
  if (!error) return true;
  std::free(error);
  return false;
}

}  // namespace pellix::platform::xcb
