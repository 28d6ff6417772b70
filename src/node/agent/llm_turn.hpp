// The model turn: attempts through the cloud relay or a local model service,
// the retry policy, the reset event before a resend, the per-service queue
// that keeps a local service within its concurrency, and the stop watch.
//
// Thread-safety: turns of different sessions run at once; the queue's lock is
// held only to look up, replace or count, never across a wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "src/base/result.hpp"
#include "src/node/agent/brain_choice.hpp"
#include "src/node/agent/llm_round.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/platform/credential_store.hpp"

namespace pellix::node::agent {

using CloudRoundFn =
    std::function<boost::asio::awaitable<Result<LlmReply>>(RoundArgs args, std::shared_ptr<ConfigStore> config)>;
using LocalRoundFn = std::function<boost::asio::awaitable<Result<LlmReply>>(
    RoundArgs args, BrainSpec spec, std::shared_ptr<platform::CredentialStore> credentials)>;

struct LlmTurnDeps {
  LlmTimings timings;
  std::shared_ptr<platform::CredentialStore> credentials;  // null: no API keys
  CloudRoundFn cloud_round;  // empty: cloud_llm_round
  LocalRoundFn local_round;  // empty: local_llm_round
};

// The runner's model-turn slot, filled with the real rounds.
std::function<boost::asio::awaitable<LlmTurnResult>(LlmTurnRequest)> make_run_llm_turn(LlmTurnDeps deps);

// "{provider_id}|{trimmed base_url}".
std::string local_service_key(const BrainSpec& spec);

// Lowers the key's in-use count by one (never below 0).
void release_local_slot(const std::string& key);

// What the queue holds for a key (tests).
struct LocalQueueView {
  std::uint32_t concurrency = 0;
  std::uint32_t in_use = 0;
  std::uint32_t free_permits = 0;
  std::uint32_t waiting = 0;
};
std::optional<LocalQueueView> local_queue_view(const std::string& key);
void reset_local_queue_for_test();

}  // namespace pellix::node::agent
