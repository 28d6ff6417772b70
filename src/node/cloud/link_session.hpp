// One cloud link session: connect, auth, wait for ready, report the running
// agent sessions, then serve inbound frames, the session queue and the
// heartbeat until the link fails. A session has no good ending: it always
// returns the failure text that the link loop logs.
//
// Lifetime: runs on a strand of its own on the node runtime; it owns its
// socket and session queue and drops both when it returns. It puts its queue's
// sender into the slot after ready and never clears it (the loop does).
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "src/node/cloud/frame_queue.hpp"
#include "src/node/cloud/link_timings.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

struct LinkOptions {
  LinkTimings timings;
  std::string ca_file;  // PEM of the CAs to trust instead of the system store (tests)
  // Set by the runtime: a request ends the session and the loop while the
  // runtime still runs, so every socket closes before the runtime goes away.
  std::shared_ptr<StopSignal> stop;
};

enum class LinkState { Connecting, Handshake, Up, Ended };

struct LinkSessionArgs {
  std::string url;  // link_ws_url of the base URL
  NodeCtxPtr ctx;
  FrameSender uplink;  // the long-lived uplink queue, handed on to agent tasks
  std::shared_ptr<UplinkSlot> slot;
  LinkOptions options;
  boost::asio::any_io_executor runtime;  // the node runtime; the session runs on a strand of it
};

boost::asio::awaitable<std::string> run_link_session(LinkSessionArgs args);

}  // namespace pellix::node
