// One model round against a local model service: an OpenAI-style
// "/chat/completions" or Anthropic-style "/v1/messages" streamed request,
// its answer text forwarded to the cloud as task_delta events.
//
// Thread-safety: rounds run independently; the process-wide HTTP client is
// safe for concurrent use. A LocalStreamParser belongs to one round.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/net/http_client.hpp"
#include "src/node/agent/brain_choice.hpp"
#include "src/node/agent/llm_round.hpp"
#include "src/node/agent/local_stream_parser.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/platform/credential_store.hpp"

namespace pellix::node::agent {

bool is_anthropic_style(const BrainSpec& spec);

// The service's form of one engine message; none without a string `text`.
std::optional<Json> build_chat_messages(bool anthropic, const Json& message);
Json image_url_part(std::string_view url);

// The request body in the service's API style, with its thinking parameters.
Json build_local_body(const BrainSpec& spec, std::string_view system_prompt, const std::vector<Json>& messages);
bool has_thinking_params(const Json& body);
void strip_thinking_params(Json& body);

// "{base}/v1/messages" or "{base}/chat/completions", trailing "/" of the base removed.
std::string local_endpoint(const BrainSpec& spec);

// A POST ready to send: Content-Type, the style's version header and the key's
// header when the key is not empty. Redirects are never followed, so the key
// never goes to another host.
net::HttpClientRequest llm_auth_headers(std::string url, bool anthropic, std::string_view api_key, std::string body);

// The stored API key of a service, or empty (missing entry or read error).
std::string read_api_key(platform::CredentialStore* store, std::string_view provider_id);

// The HTTP client of local model turns: one per process, no time limit of its own.
const net::HttpClient& local_http_client();

boost::asio::awaitable<Result<LlmReply>> local_llm_round(RoundArgs args, BrainSpec spec,
                                                         std::shared_ptr<platform::CredentialStore> credentials);

}  // namespace pellix::node::agent
