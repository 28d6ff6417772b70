// One XCB connection, its setup and replies awaited against a deadline, so a
// server that stalls or goes away fails the request instead of blocking the
// caller.
#pragma once

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "src/platform/x11_timings.hpp"

namespace pellix::platform::xcb {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// SIGPIPE held back on this thread while it lives: XCB writes with writev,
// and a server gone mid-call must fail the call, not end the process.
class PipeSignalBlock {
 public:
  PipeSignalBlock();
  ~PipeSignalBlock();
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t old_{};
  bool was_pending_ = false;
};

class Link {
 public:
  // Connects to display ("" is DISPLAY); ok() tells whether it worked.
  Link(const std::string& display, const X11Timings& timings);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool ok() const;
  xcb_connection_t* c() const { return c_; }
  xcb_screen_t* screen() const { return screen_; }
  const X11Timings& timings() const { return timings_; }

  // The reply of request `sequence`, or null on an X error, a lost
  // connection or no answer within the reply wait.
  void* await(unsigned int sequence);
  template <class Reply, class Cookie>
  Owned<Reply> reply(Cookie cookie) {
    return Owned<Reply>(static_cast<Reply*>(await(cookie.sequence)));
  }
  // Whether a checked request without reply was accepted.
  bool accepted(xcb_void_cookie_t cookie);

 private:
  PipeSignalBlock no_sigpipe_;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  bool stalled_ = false;
  X11Timings timings_;
};

}  // namespace pellix::platform::xcb
