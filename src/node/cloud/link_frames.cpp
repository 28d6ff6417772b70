#include "src/node/cloud/link_frames.hpp"

#include "src/base/text_template.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::string frame(std::string_view kind, Json body) {
  Json f = Json::object();
  f[std::string(kind)] = std::move(body);
  return dump_json(f);
}

}  // namespace

std::string link_ws_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url = pellix::fill("{}/node/ws", base_url);
  replace_all(url, "https://", "wss://");
  replace_all(url, "http://", "ws://");
  return url;
}

std::string auth_frame(std::string_view token, std::string_view name) {
  return frame("auth", Json{{"token", token}, {"name", name}, {"version", core_texts::kProgramVersion}});
}

std::string ack_frame(std::string_view task_id) { return frame("ack", Json{{"task_id", task_id}}); }

std::string session_inventory_frame(const std::vector<std::string>& session_ids) {
  return frame("session_inventory", Json{{"sessions", session_ids}});
}

std::string ping_frame(const Json& node_status) { return frame("ping", node_status); }

bool is_ready_frame(const Json& frame) {
  if (!frame.is_object()) return false;
  return json_bool(frame, "ready").value_or(false);
}

CloudTask read_cloud_task(const Json& body) {
  CloudTask t;
  if (!body.is_object()) return t;
  t.id = json_string_or(body, "id");
  t.type = json_string_or(body, "type");
  if (const Json* p = json_member(body, "payload")) t.payload = *p;
  return t;
}

InboundKind classify_inbound(const Json& frame) {
  if (!frame.is_object()) return InboundKind::Other;
  if (frame.contains("task")) return InboundKind::Task;
  for (std::string_view k : kRelayKinds) {
    if (frame.contains(k)) return InboundKind::Relay;
  }
  return InboundKind::Other;
}

}  // namespace pellix::node
