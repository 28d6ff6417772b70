// One relay round through the cloud: the llm_req goes by the HTTP bypass, or
// by the link when the bypass fails; the replies come back over the link into
// the round's mailbox.
//
// Thread-safety: any number of rounds at once, each with its own id.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/net/http_client.hpp"
#include "src/node/agent/llm_round.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/config.hpp"

namespace pellix::node::agent {

// {"llm_req":{"id","messages","session_id","system"}} as compact text.
std::string llm_req_frame(std::string_view id, std::string_view system_prompt, const std::vector<Json>& messages,
                          std::string_view session_id);

// The relay's HTTP client: one per process, made on first use.
const net::HttpClient& relay_http_client();

// May be abandoned at any await point; its mailbox entry then stays until its
// final reply or the next link loss takes it.
boost::asio::awaitable<Result<LlmReply>> cloud_llm_round(RoundArgs args, std::shared_ptr<ConfigStore> config);

}  // namespace pellix::node::agent
