// The model-turn slot's real implementation (the relay hooks of the cloud
// link are installed with the runner's install_agent_services).
//
// Thread-safety: any thread.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "src/node/agent/runner_backends.hpp"

namespace pellix::node::agent {

// Cloud relay or local service with the documented timings; API keys come
// from the system credential store.
std::function<boost::asio::awaitable<LlmTurnResult>(LlmTurnRequest)> default_run_llm_turn();

}  // namespace pellix::node::agent
