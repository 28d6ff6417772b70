/*
 * Builds the model-turn function on the system credential store; make_run_llm_turn fills the round
 * slots left empty here with the real rounds.
 */
#include "src/node/agent/llm_setup.hpp"

#include "src/node/agent/llm_turn.hpp"
#include "src/platform/paths.hpp"

namespace pellix::node::agent {

std::function<boost::asio::awaitable<LlmTurnResult>(LlmTurnRequest)> default_run_llm_turn() {
  LlmTurnDeps deps;
  deps.credentials = platform::make_system_credential_store(std::string(platform::kAppIdentifier));
  return make_run_llm_turn(std::move(deps));
}

}  // namespace pellix::node::agent
