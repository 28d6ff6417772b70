// Where the live view's page events leave: the desktop shell sets the sink
// once its application handle is stored (frames to the window "browser-pip",
// `browser-live` to every window); events before it is set are dropped.
//
// Thread-safety: any thread; the sink's functions run on the caller's thread
// and must not block.
#pragma once

#include <functional>
#include <string>

#include "src/base/json.hpp"

namespace pellix::node::browser_ctrl {

// One screencast frame of a session browser: base64 JPEG and the page's size
// in CSS pixels when it was captured.
struct LiveFrame {
  std::string sid;
  std::string b64;
  int w = 0;
  int h = 0;
  double captured_at = 0;  // Unix seconds of the capture, from the frame's metadata; not sent to pages
};

// {sid, b64, w, h}
Json live_frame_json(const LiveFrame& f);

struct LiveSink {
  // `browser-live` {sid, on}.
  std::function<void(const std::string& sid, bool on)> live;
  // `browser-frame`; the sink calls `taken` once, from any thread, when the
  // frame has been handed to the window (the next frame waits until then).
  std::function<void(LiveFrame frame, std::function<void()> taken)> frame;
};

// An empty sink (both members empty) clears it.
void set_live_sink(LiveSink sink);

// Null while no sink is set.
std::shared_ptr<const LiveSink> live_sink();

// browser-live through the sink, if one is set.
void emit_live(const std::string& sid, bool on);

}  // namespace pellix::node::browser_ctrl
