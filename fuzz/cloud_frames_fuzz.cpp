// Frames from the cloud: read as JSON with the link's depth cap, classified,
// read as tasks and relay replies, and routed to a waiting model round.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "fuzz/fuzz_check.hpp"
#include "src/base/json.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_reply.hpp"
#include "src/node/cloud/link_frames.hpp"

namespace {

constexpr std::string_view kWaitingId = "lm-1";
// The router's reading order: the first relay key present decides.
constexpr std::string_view kRoutingOrder[] = {"llm_delta", "llm_accepted", "llm_keepalive",
                                              "llm_done",  "llm_err",      "web_search_res"};
constexpr std::string_view kFinalKinds[] = {"llm_done", "llm_err", "web_search_res"};

bool is_final_for_waiter(const pellix::Json& frame) {
  if (!frame.is_object()) return false;
  for (std::string_view kind : kRoutingOrder) {
    if (!frame.contains(kind)) continue;
    // Only a final reply for the waiting id takes its entry out.
    const pellix::Json& body = frame.at(kind);
    const bool ours = body.is_object() && body.contains("id") && body.at("id") == pellix::Json(std::string(kWaitingId));
    bool final = false;
    for (std::string_view f : kFinalKinds) final = final || f == kind;
    return ours && final;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix;
  using namespace pellix::node;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_json(text);
  if (!parsed.ok()) return 0;
  const Json& frame = *parsed;
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);  // no text after a NUL is silently dropped

  const auto again = parse_json(dump_json(frame));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == frame);

  // Ready is the JSON boolean only, never a text or a number.
  if (is_ready_frame(frame)) FUZZ_CHECK(frame.at("ready") == Json(true));
  const InboundKind kind = classify_inbound(frame);
  if (frame.is_object() && frame.contains("task")) {
    FUZZ_CHECK(kind == InboundKind::Task);
    const CloudTask task = read_cloud_task(frame.at("task"));
    const Json& body = frame.at("task");
    if (body.is_object() && body.contains("id") && body.at("id").is_string())
      FUZZ_CHECK(task.id == body.at("id").get<std::string>());
    else
      FUZZ_CHECK(task.id.empty());
  }
  if (frame.is_object() && frame.contains("llm_done")) (void)agent::read_llm_done(frame.at("llm_done"));

  // One round waits under a fixed id: a final reply for it takes its entry out,
  // anything else leaves it waiting.
  static boost::asio::io_context io;
  auto receiver = agent::register_mailbox(std::string(kWaitingId), io.get_executor());
  if (kind == InboundKind::Relay) agent::route_llm_frame(frame);
  const bool taken = !agent::mailbox_waiting(std::string(kWaitingId));
  if (kind == InboundKind::Relay) FUZZ_CHECK(taken == is_final_for_waiter(frame));
  else FUZZ_CHECK(!taken);
  agent::remove_mailbox(std::string(kWaitingId));
  return 0;
}
