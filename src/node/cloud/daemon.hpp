// The node runtime: a multi-threaded Asio runtime whose first task is the link
// loop. At most one runs at a time (DaemonSlot).
//
// Thread-safety: start and stop may be called from any plain thread; they are
// serialised by the slot's lock. Never call them from a task of the runtime.
#pragma once

#include "src/node/cloud/link_session.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

enum class DaemonState { Stopped, Running, Ended };

// Starts the runtime with the link loop on `ctx`, unless one is running (then
// logs and drops ctx). An ended runtime is replaced.
void start_node_daemon(NodeCtxPtr ctx, LinkOptions options = {});

// Cancels the link loop and shuts the runtime down in the background. A
// stopped node logs nothing.
void stop_node_daemon();

DaemonState node_daemon_state();

}  // namespace pellix::node
