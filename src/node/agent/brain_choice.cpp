#include "src/node/agent/brain_choice.hpp"


#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace {

constexpr std::uint32_t kDefaultConcurrency = 5;
constexpr std::uint32_t kMaxConcurrency = 50;

std::string trimmed(const Json& obj, std::string_view key) {
  return std::string(utf8::trim(json_string_or(obj, key)));
}

std::uint32_t read_concurrency(const Json& service) {
  const Json* v = json_member(service, "concurrency");
  if (!v || !v->is_number_integer()) return kDefaultConcurrency;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n == 0) return kDefaultConcurrency;
    return n > kMaxConcurrency ? kMaxConcurrency : static_cast<std::uint32_t>(n);
  }
  const auto n = v->get<std::int64_t>();
  if (n <= 0) return kDefaultConcurrency;
  return n > kMaxConcurrency ? kMaxConcurrency : static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<BrainSpec> read_brain_spec(const Json& payload) {
  const Json* brain = json_member(payload, "brain");
  if (!brain) return std::nullopt;
  if (json_string(*brain, "source") != std::string(texts::kBrainSourceLocal)) return std::nullopt;
  const Json* service = json_member(*brain, "service");
  if (!service) return std::nullopt;
  BrainSpec spec;
  spec.provider_id = trimmed(*service, "provider_id");
  spec.base_url = trimmed(*service, "base_url");
  spec.model_id = trimmed(*service, "model_id");
  spec.provider_type = trimmed(*service, "provider_type");
  spec.concurrency = read_concurrency(*service);
  spec.thinking = json_string(*service, "thinking") == std::string(texts::kThinkingOn);
  if (spec.base_url.empty() || spec.model_id.empty()) {
    node_log(texts::kBrainIncompleteLog);
    return std::nullopt;
  }
  return spec;
}

std::string describe_brain(const std::optional<BrainSpec>& brain) {
  if (!brain) return std::string(texts::kCloudBrain);
  return brain->provider_id + "@" + brain->model_id;
}

}  // namespace pellix::node::agent
