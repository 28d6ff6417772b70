// How the node gets its model turns and relay hooks: the model-turn slot's
// real implementation, and the three relay hooks of the cloud link.
//
// Thread-safety: any thread; call the installer before the node starts.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "src/node/agent/runner_backends.hpp"

namespace pellix::node::agent {

// Cloud relay or local service with the documented timings; API keys come
// from the system credential store, opened at the first local turn.
std::function<boost::asio::awaitable<LlmTurnResult>(LlmTurnRequest)> default_run_llm_turn();

// Puts route_llm_frame, publish_link_state and fail_pending_mailboxes into
// the node's hooks, keeping the other hooks as they are.
void install_relay_services();

}  // namespace pellix::node::agent
