// The cloud link's frames, both directions, in one place. Every message is one
// text message holding a compact JSON object with exactly one key (the kind)
// whose value is the body. Objects are std::map-backed, so keys go out in byte
// order. Readers never throw on outside input.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::node {

// The link URL: trailing "/" removed, "/node/ws" appended, then "https://" ->
// "wss://" and "http://" -> "ws://". Other schemes pass unchanged.
std::string link_ws_url(std::string_view base_url);

// ---- node to cloud ----
std::string auth_frame(std::string_view token, std::string_view name);
std::string ack_frame(std::string_view task_id);
std::string session_inventory_frame(const std::vector<std::string>& session_ids);
std::string ping_frame(const Json& node_status);

// ---- cloud to node ----
// The first frame after auth: only {"ready": true} (the JSON boolean) is accepted.
bool is_ready_frame(const Json& frame);

// A `task` body: id and type as strings or "", payload as given (null included)
// or an empty object when absent.
struct CloudTask {
  std::string id;
  std::string type;
  Json payload = Json::object();
};
CloudTask read_cloud_task(const Json& body);

// Relay replies routed by request id to the waiting mailbox.
inline constexpr std::array<std::string_view, 6> kRelayKinds = {
    "llm_accepted", "llm_keepalive", "llm_delta", "llm_done", "llm_err", "web_search_res"};

enum class InboundKind { Task, Relay, Other };
// `task` wins over relay keys when a frame carries both.
InboundKind classify_inbound(const Json& frame);

}  // namespace pellix::node
