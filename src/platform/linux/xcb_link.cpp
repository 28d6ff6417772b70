#include "src/platform/linux/xcb_link.hpp"

#include <poll.h>
#include <xcb/xcbext.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellix::platform::xcb {

namespace {

// xcb_connect reads the server's setup without a deadline, so it runs on a
// thread of its own: a server that accepts and then never answers keeps
// only that thread, which hands the connection back (or closes it) when
// the server wakes or goes away.
struct PendingConnect {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  xcb_connection_t* c = nullptr;
  int screen_number = 0;
};

xcb_connection_t* connect_within(const std::string& display, std::chrono::milliseconds limit, int& screen_number) {
  auto pending = std::make_shared<PendingConnect>();
  std::thread([pending, display] {
    // A thread of its own: a SIGPIPE kept pending here ends with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int number = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
    std::lock_guard lk(pending->mu);
    if (pending->abandoned) {
      xcb_disconnect(c);
      return;
    }
    pending->c = c;
    pending->screen_number = number;
    pending->done = true;
    pending->cv.notify_all();
  }).detach();
  std::unique_lock lk(pending->mu);
  if (!pending->cv.wait_for(lk, limit, [&] { return pending->done; })) {
    pending->abandoned = true;
    return nullptr;
  }
  screen_number = pending->screen_number;
  return pending->c;
}

}  // namespace

PipeSignalBlock::PipeSignalBlock() {
  sigset_t pipe, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
}

PipeSignalBlock::~PipeSignalBlock() {
  // Take back a SIGPIPE that this thread's writes raised, then unblock.
  if (!was_pending_) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

Link::Link(const std::string& display, const X11Timings& timings) : timings_(timings) {
  int screen_number = 0;
  c_ = connect_within(display, timings_.reply_wait, screen_number);
  if (!c_ || xcb_connection_has_error(c_)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; it.rem > 0 && i < screen_number; ++i) xcb_screen_next(&it);
  if (it.rem > 0) screen_ = it.data;
}

Link::~Link() {
  if (c_) xcb_disconnect(c_);
}

bool Link::ok() const { return c_ && !stalled_ && !xcb_connection_has_error(c_) && screen_; }

void* Link::await(unsigned int sequence) {
  if (!ok()) {
    if (c_) xcb_discard_reply(c_, sequence);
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
      // A server that let one request go unanswered gets no more waits.
      stalled_ = true;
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
