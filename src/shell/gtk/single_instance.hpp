// Single instance without a session bus: a per-user socket in the runtime
// folder. The first start listens on it; a later start connects, asks the
// first to show its window and ends before it binds the loopback port. With a
// session bus the GTK application's own uniqueness does this.
//
// Thread-safety: claim before the event loop, serve on the GTK main thread.
#pragma once

#include <functional>
#include <string>

namespace pellix::shell {

enum class InstanceClaim { First, HandedOver, Unavailable };

// Unavailable (no usable folder or socket): every start is its own.
InstanceClaim claim_user_instance(const std::string& identifier);

// Runs `on_second_start` on the main loop for every later start; nothing
// when this process holds no claim.
void serve_second_starts(std::function<void()> on_second_start);

}  // namespace pellix::shell
