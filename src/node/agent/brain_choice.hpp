// The model choice of an agent session: a local model service, or none for
// the cloud relay.
//
// Thread-safety: stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/base/json.hpp"

namespace pellix::node::agent {

struct BrainSpec {
  std::string provider_id;    // may be empty; names the stored API key
  std::string base_url;       // never empty
  std::string model_id;       // never empty
  std::string provider_type;  // exactly "anthropic" selects that API style
  std::uint32_t concurrency = 5;
  bool thinking = false;
  bool operator==(const BrainSpec&) const = default;
};

// `brain` {source: "local", service: {...}} of a task payload; anything else,
// or a service without base_url or model_id (logged), is the cloud relay.
std::optional<BrainSpec> read_brain_spec(const Json& payload);

// "云端模型", or "{provider_id}@{model_id}".
std::string describe_brain(const std::optional<BrainSpec>& brain);

}  // namespace pellix::node::agent
