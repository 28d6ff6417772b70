// One model round's answer, cloud or local, and the reading of the relay's
// final llm_done body (outside input: never throws).
#pragma once

#include <cstdint>
#include <string>

#include "src/base/json.hpp"

namespace pellix::node::agent {

struct LlmReply {
  std::string text;
  std::uint64_t tokens = 0;
  bool budget_exhausted = false;
  std::uint64_t cached_tokens = 0;
};

// The reply of a final llm_done body.
LlmReply read_llm_done(const Json& body);

}  // namespace pellix::node::agent
