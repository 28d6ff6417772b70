/*
 * Holds the current sink behind a mutex and hands out shared pointers to it. Callers invoke the
 * sink after the lock is released, so a sink replaced during a call stays alive until that call
 * returns.
 */
#include "src/node/browser_ctrl/live_sink.hpp"

#include <memory>
#include <mutex>

namespace pellix::node::browser_ctrl {

namespace {
std::mutex g_mu;
std::shared_ptr<const LiveSink> g_sink;
}  // namespace

Json live_frame_json(const LiveFrame& f) { return Json{{"sid", f.sid}, {"b64", f.b64}, {"w", f.w}, {"h", f.h}}; }

void set_live_sink(LiveSink sink) {
  auto next = (sink.live || sink.frame) ? std::make_shared<const LiveSink>(std::move(sink)) : nullptr;
  std::lock_guard lk(g_mu);
  g_sink = std::move(next);
}

std::shared_ptr<const LiveSink> live_sink() {
  std::lock_guard lk(g_mu);
  return g_sink;
}

void emit_live(const std::string& sid, bool on) {
  if (auto s = live_sink(); s && s->live) s->live(sid, on);
}

}  // namespace pellix::node::browser_ctrl
