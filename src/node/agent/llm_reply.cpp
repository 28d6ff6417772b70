#include "src/node/agent/llm_reply.hpp"

namespace pellix::node::agent {

LlmReply read_llm_done(const Json& body) {
  LlmReply r;
  r.text = json_string_or(body, "text");
  r.tokens = json_u64(body, "tokens").value_or(0);
  r.cached_tokens = json_u64(body, "cached_tokens").value_or(0);
  const Json* b = json_member(body, "budget_exhausted");
  r.budget_exhausted = b && b->is_boolean() && b->get<bool>();
  return r;
}

}  // namespace pellix::node::agent
