#include "src/node/agent/llm_setup.hpp"

#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_turn.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/platform/paths.hpp"

namespace pellix::node::agent {

std::function<boost::asio::awaitable<LlmTurnResult>(LlmTurnRequest)> default_run_llm_turn() {
  LlmTurnDeps deps;
  deps.credentials = platform::make_system_credential_store(std::string(platform::kAppIdentifier));
  return make_run_llm_turn(std::move(deps));
}

void install_relay_services() {
  NodeServices s = *node_services();
  add_relay_services(s);
  install_node_services(std::move(s));
}

}  // namespace pellix::node::agent
