// The link loop: one link session after another for as long as the node
// runtime runs, with the link-down publication, the flap failure of pending
// relay waiters and a growing back-off between sessions. It owns the uplink:
// one long-lived queue that every part of the node sends its frames into, and
// a relay that moves each frame to the session that is up (or drops it).
//
// Lifetime: spawned once per start of the node runtime on its plain executor
// (sessions take strands of it and agent tasks are handed it); never returns on its
// own, ends when the runtime is shut down.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "src/node/cloud/frame_queue.hpp"
#include "src/node/cloud/link_session.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

// Back-off in seconds: waits of 2, 4, 8, 16, 32, then 60 (the value itself caps at 120).
class Backoff {
 public:
  int next_delay_seconds();

 private:
  int seconds_ = 2;
};

// Sub-second part of the wall clock in nanoseconds, modulo 2000; 0 before the epoch.
int reconnect_jitter(std::chrono::system_clock::time_point now);

boost::asio::awaitable<void> run_link_loop(NodeCtxPtr ctx, LinkOptions options = {});

// Moves each frame of the uplink queue into the session queue named by the slot.
boost::asio::awaitable<void> run_uplink_relay(std::shared_ptr<FrameQueue> uplink, std::shared_ptr<UplinkSlot> slot);

}  // namespace pellix::node
