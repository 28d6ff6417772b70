#include "src/node/agent/cloud_round.hpp"

#include <boost/asio/this_coro.hpp>

#include "src/base/text_template.hpp"
#include "src/net/http_reason.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string llm_req_frame(std::string_view id, std::string_view system_prompt, const std::vector<Json>& messages,
                          std::string_view session_id) {
  Json body = {{"id", std::string(id)},
               {"messages", Json(messages)},
               {"session_id", std::string(session_id)},
               {"system", std::string(system_prompt)}};
  return dump_json(Json{{"llm_req", std::move(body)}});
}

const net::HttpClient& relay_http_client() {
  static const auto* client = new net::HttpClient();
  return *client;
}

namespace {

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string_view first_kind(const Json& frame) {
  static constexpr std::string_view kinds[] = {"llm_delta", "llm_accepted", "llm_keepalive", "llm_done", "llm_err"};
  if (!frame.is_object()) return {};
  for (std::string_view k : kinds) {
    if (frame.contains(k)) return k;
  }
  return {};
}

enum class Bypass { Taken, Failed, Abandoned };

// The HTTP bypass.
asio::awaitable<Bypass> post_bypass(const RawCfg& cfg, const std::string& frame_text, const std::string& id,
                                  std::size_t message_count, std::chrono::milliseconds limit) {
  net::HttpClientRequest req;
  req.method = "POST";
  req.url = trim_trailing_slashes(cfg.server.base_url) + std::string(texts::kRelayPath);
  req.headers = {{std::string(texts::kNodeTokenHeader), cfg.server.token}, {"Content-Type", "application/json"}};
  req.body = frame_text;
  req.timeout = limit;
  std::function<Result<net::HttpResponse>(std::stop_token)> work = [req = std::move(req)](std::stop_token tok) {
    return relay_http_client().perform(req, tok);
  };
  std::optional<Result<net::HttpResponse>> res = co_await run_off_thread(std::move(work));
  if (!res) co_return Bypass::Abandoned;
  if (!res->ok()) {
    node_log(pellix::fill(texts::kBypassDownLog, res->error()));
    co_return Bypass::Failed;
  }
  const int status = (*res)->status;
  if (status >= 200 && status <= 299) {
    node_log(pellix::fill(texts::kBypassSentLog, id, message_count));
    co_return Bypass::Taken;
  }
  node_log(pellix::fill(texts::kBypassRefusedLog, pellix::fill("{} {}", status, net::http_reason(status))));
  co_return Bypass::Failed;
}

}  // namespace

asio::awaitable<Result<LlmReply>> cloud_llm_round(RoundArgs args, std::shared_ptr<ConfigStore> config) {
  const std::string id = make_unique_id(texts::kRelayPrefix);
  auto ex = co_await asio::this_coro::executor;
  std::unique_ptr<MailboxReceiver> inbox = register_mailbox(id, ex);
  const auto start = Clock::now();
  std::optional<Clock::duration> first_text;
  const std::string frame_text = llm_req_frame(id, args.system_prompt, args.messages, args.session_id);
  const RawCfg cfg = config ? cached_config(*config) : RawCfg{};
  const std::size_t n = args.messages.size();

  const Bypass bypass = co_await post_bypass(cfg, frame_text, id, n, args.timings.bypass_timeout);
  if (bypass == Bypass::Abandoned) co_return fail(std::string(texts::kRelayClosed));  // nobody reads this
  if (bypass == Bypass::Failed) {
    LinkWatch sub = subscribe_link_watch();
    if (!sub.up && !co_await wait_link_change(sub, args.timings.link_wait)) {
      remove_mailbox(id);
      co_return fail(std::string(texts::kLinkGone));
    }
    // A link loss during the bypass or the wait took the entry and failed it,
    // yet the request had left by no path: that failure is stale, and reading
    // it would drop the answer to the frame sent now and ask the model again.
    if (!mailbox_waiting(id)) inbox = register_mailbox(id, ex);
    node_log(pellix::fill(texts::kLinkSentLog, id, n));
    if (!args.sink.send(frame_text)) {
      remove_mailbox(id);
      co_return fail(std::string(texts::kLinkGone));
    }
  }

  DeltaForwarder fwd(args.sink, args.session_id, args.timings.forward_gap, args.notes);
  fwd.restart(Clock::now());
  bool started = false;
  for (;;) {
    const auto limit = started ? args.timings.relay_next_frame : args.timings.relay_first_frame;
    MailboxReceiver::Next got = co_await inbox->next(Clock::now() + limit);
    switch (got.how) {
      case MailboxReceiver::Wait::TimedOut: {
        remove_mailbox(id);
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        co_return fail(pellix::fill(texts::kRelayTimeout, started ? texts::kTimeoutStreaming : texts::kTimeoutSilent,
                                    secs));
      }
      case MailboxReceiver::Wait::Ended:
        remove_mailbox(id);
        co_return fail(std::string(texts::kRelayClosed));
      case MailboxReceiver::Wait::Cancelled:
        co_return fail(std::string(texts::kRelayClosed));  // abandoned; nobody reads this
      case MailboxReceiver::Wait::Frame:
        break;
    }
    const std::string_view kind = first_kind(got.frame);
    if (kind.empty()) continue;
    const Json& body = got.frame.at(kind);
    if (kind == "llm_done" || kind == "llm_err") node_log(pellix::fill(texts::kFinalFrameLog, id, kind));
    if (kind == "llm_delta") {
      const Json* text = json_member(body, "text");
      if (!text || !text->is_string()) continue;
      const auto now = Clock::now();
      if (!first_text) first_text = now - start;
      started = true;
      fwd.add(text->get_ref<const std::string&>(), now);
    } else if (kind == "llm_done") {
      fwd.flush(Clock::now());
      LlmReply reply = read_llm_done(body);
      node_log(pellix::fill(texts::kRoundTimeLog, args.session_id, id,
                            one_decimal_secs(first_text.value_or(Clock::duration::zero())),
                            one_decimal_secs(Clock::now() - start)));
      co_return reply;
    } else if (kind == "llm_err") {
      const Json* err = json_member(body, "error");
      std::string error = err && err->is_string() ? err->get<std::string>() : std::string(texts::kRelayCallFailed);
      node_log(pellix::fill(texts::kRoundFailedLog, args.session_id, id, one_decimal_secs(Clock::now() - start), error));
      co_return fail(std::move(error));
    }
  }
}

}  // namespace pellix::node::agent
