/*
 * Performs one model round against a local HTTP service and returns the whole answer while
 * forwarding its text as it streams in. The request body and headers are built in one of two
 * styles, Anthropic or chat completions. LocalStream runs the blocking request on its own thread,
 * which fills a buffer that the coroutine empties step by step under the shared lock.
 * local_llm_round ties this together: send, resend once without thinking parameters after a 4xx,
 * then parse, forward and collect until the stream ends.
 */
#include "src/node/agent/local_round.hpp"

#include <deque>

#include <boost/asio/this_coro.hpp>

#include "exec-core/src/text_utils.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxErrorBody = 1u << 20;

// Lets spellings of one model compare equal: "GLM-5.3" and "glm_5 3" both become "glm53".
std::string normalised_model_id(std::string_view model_id) {
  std::string out;
  for (char c : utf8::to_lower(model_id)) {
    if (c != ' ' && c != '-' && c != '.' && c != '_') out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_anthropic_style(const BrainSpec& spec) { return spec.provider_type == "anthropic"; }

Json image_url_part(std::string_view url) {
  return Json{{"type", "image_url"}, {"image_url", Json{{"url", std::string(url)}}}};
}

std::optional<Json> build_chat_messages(bool anthropic, const Json& message) {
  const Json* text = json_member(message, "text");
  // A message without a string text is skipped by build_local_body; an empty string is kept.
  if (!text || !text->is_string()) return std::nullopt;
  const bool assistant = json_string_or(message, "role") == "assistant";
  // A missing or unknown role counts as user.
  Json out = {{"role", assistant ? "assistant" : "user"}};
  std::vector<std::string> images;
  // Images are taken from user messages in the chat style; in the other cases they are left out
  // and the content stays a plain string.
  if (!anthropic && !assistant) {
    if (const Json* imgs = json_array(message, "images")) {
      for (const Json& i : *imgs) {
        if (i.is_string()) images.push_back(i.get<std::string>());
      }
    }
  }
  if (images.empty()) {
    out["content"] = *text;
  } else {
    Json parts = Json::array({Json{{"type", "text"}, {"text", *text}}});
    for (const auto& i : images) parts.push_back(image_url_part(i));
    out["content"] = std::move(parts);
  }
  return out;
}

Json build_local_body(const BrainSpec& spec, std::string_view system_prompt, const std::vector<Json>& messages) {
  const bool anthropic = is_anthropic_style(spec);
  Json chat = Json::array();
  // The chat style carries the system prompt as the first message, the Anthropic style as a field
  // of the body.
  if (!anthropic) chat.push_back(Json{{"role", "system"}, {"content", std::string(system_prompt)}});
  for (const Json& m : messages) {
    if (auto c = build_chat_messages(anthropic, m)) chat.push_back(std::move(*c));
  }
  Json body = {{"model", spec.model_id},
               {"max_tokens", spec.thinking ? 16384 : 8192},
               {"messages", std::move(chat)},
               {"stream", true}};
  if (anthropic) {
    body["system"] = std::string(system_prompt);
    // The thinking budget counts towards max_tokens: 16384 less 8192 leaves 8192 for the answer,
    // the same limit as without thinking.
    if (spec.thinking) body["thinking"] = Json{{"type", "enabled"}, {"budget_tokens", 8192}};
    return body;
  }
  // Asks the service to report token usage within the stream.
  body["stream_options"] = Json{{"include_usage", true}};
  // Matches anywhere in the normalised name, so a prefix or suffix does no harm. These models get
  // thinking enabled either way, and spec.thinking sets the effort instead.
  if (normalised_model_id(spec.model_id).find("glm53") != std::string::npos) {
    body["thinking"] = Json{{"type", "enabled"}};
    body["reasoning_effort"] = spec.thinking ? "high" : "low";
  } else {
    // Sent even when thinking is off, so has_thinking_params holds for every chat-style body built
    // here, and a 4xx reply to it leads to the resend.
    body["thinking"] = Json{{"type", spec.thinking ? "enabled" : "disabled"}};
  }
  return body;
}

bool has_thinking_params(const Json& body) { return body.contains("thinking") || body.contains("reasoning_effort"); }

void strip_thinking_params(Json& body) {
  body.erase("thinking");
  body.erase("reasoning_effort");
}

std::string local_endpoint(const BrainSpec& spec) {
  std::string base = spec.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(is_anthropic_style(spec) ? texts::kMessagesPath : texts::kChatPath);
}

// With an empty key no authentication header is added, which suits services that need none.
net::HttpClientRequest llm_auth_headers(std::string url, bool anthropic, std::string_view api_key, std::string body) {
  net::HttpClientRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers.emplace_back("Content-Type", "application/json");
  if (anthropic) {
    req.headers.emplace_back("anthropic-version", std::string(texts::kAnthropicVersion));
    if (!api_key.empty()) req.headers.emplace_back("x-api-key", std::string(api_key));
  } else if (!api_key.empty()) {
    req.headers.emplace_back("Authorization", pellix::fill("Bearer {}", api_key));
  }
  req.body = std::move(body);
  // A 3xx reply thus comes back as a status, which local_llm_round reports as an error.
  req.follow_redirects = false;
  return req;
}

// No store, a failed lookup and a missing entry all give an empty key; the round then goes on
// without one.
std::string read_api_key(platform::CredentialStore* store, std::string_view provider_id) {
  if (!store) return {};
  auto got = store->get(pellix::fill(texts::kKeyAccount, provider_id));
  if (!got.ok() || !*got) return {};
  return std::move(**got);
}

const net::HttpClient& local_http_client() {
  // Never deleted, since detached request threads may still use it while the process exits.
  static const auto* client = new net::HttpClient();
  return *client;
}

namespace {

// One streamed request on a thread of its own; the coroutine takes its head,
// pieces and end in order.
class LocalStream {
 public:
  enum class What { Head, Piece, End, TimedOut, Cancelled };
  struct Step {
    What what = What::End;
    std::string piece;
  };

  static asio::awaitable<std::unique_ptr<LocalStream>> open(net::HttpClientRequest req) {
    auto buf = std::make_shared<Buffer>();
    auto ex = co_await asio::this_coro::executor;
    // The thread's function owns the request and shares the buffer, so both stay valid if the
    // LocalStream is destroyed first.
    auto st = start_off_thread(ex,
                               [req = std::move(req), buf](std::stop_token tok, OffThreadState& s) {
                                 net::HttpStreamHandlers h;
                                 h.on_head = [&](const net::HttpHead& head) {
                                   std::lock_guard lk(s.mu);
                                   buf->head = head;
                                   s.ring_locked();
                                   return true;
                                 };
                                 h.on_chunk = [&](std::string_view piece) {
                                   std::lock_guard lk(s.mu);
                                   buf->pieces.emplace_back(piece);
                                   s.ring_locked();
                                   return true;
                                 };
                                 Status end = local_http_client().stream(req, h, tok);
                                 std::lock_guard lk(s.mu);
                                 // The end is stored under the same lock that sets done, so a
                                 // reader that sees done also finds the end.
                                 buf->end = std::move(end);
                                 s.done = true;
                                 s.ring_locked();
                               });
    co_return std::unique_ptr<LocalStream>(new LocalStream(std::move(st), std::move(buf)));
  }

  // Hands out the head first, then the pieces in order of arrival, then the end. What is already
  // buffered goes out even after the thread is done or the deadline has passed.
  asio::awaitable<Step> next(Clock::time_point deadline) {
    for (;;) {
      {
        std::lock_guard lk(guard_.st->mu);
        if (buf_->head && !head_taken_) {
          head_taken_ = true;
          co_return Step{What::Head, {}};
        }
        if (!buf_->pieces.empty()) {
          Step s{What::Piece, std::move(buf_->pieces.front())};
          buf_->pieces.pop_front();
          co_return s;
        }
        if (guard_.st->done) co_return Step{What::End, {}};
      }
      if (Clock::now() >= deadline) co_return Step{What::TimedOut, {}};
      std::shared_ptr<Doorbell> bell;
      {
        std::lock_guard lk(guard_.st->mu);
        bell = guard_.st->bell;
      }
      // The wait runs without the lock, which the thread needs to add data and ring. After a wake
      // the loop checks the buffer before the deadline.
      if (!bell || !co_await wait_bell_until(bell, deadline)) co_return Step{What::Cancelled, {}};
    }
  }

  // Reads without the lock, so call it after next() has returned Head; 0 means there is no head.
  int status() const { return buf_->head ? buf_->head->status : 0; }
  // The transport's end; valid after End.
  Status end_status() {
    std::lock_guard lk(guard_.st->mu);
    return buf_->end.value_or(Status{});
  }

 private:
  struct Buffer {
    std::optional<net::HttpHead> head;
    std::deque<std::string> pieces;
    std::optional<Status> end;
  };
  LocalStream(std::shared_ptr<OffThreadState> st, std::shared_ptr<Buffer> buf)
      : guard_{std::move(st)}, buf_(std::move(buf)) {}
  // Destroying the stream requests stop and drops the bell, so an early return from the round also
  // abandons its request.
  OffThreadGuard guard_;
  std::shared_ptr<Buffer> buf_;
  bool head_taken_ = false;
};

constexpr auto kNoLimit = Clock::time_point::max();

struct Opened {
  std::unique_ptr<LocalStream> stream;
  std::optional<std::string> error;  // transport error text; "" when abandoned
};

asio::awaitable<Opened> send_request(net::HttpClientRequest req) {
  Opened o;
  o.stream = co_await LocalStream::open(std::move(req));
  // The wait for the head has no deadline here; it ends with the head, the transport's end or a
  // cancellation.
  LocalStream::Step s = co_await o.stream->next(kNoLimit);
  if (s.what == LocalStream::What::Cancelled) {
    o.error = "";
  } else if (s.what != LocalStream::What::Head) {
    Status end = o.stream->end_status();
    // An end without a head is an error even if the transport reports success; the text is then
    // empty, but the optional is set.
    o.error = end.ok() ? std::string() : end.error();
  }
  co_return o;
}

// The body of a refused request as text; a read failure gives what came.
asio::awaitable<std::string> read_body_text(LocalStream& stream, std::chrono::milliseconds gap) {
  std::string body;
  for (;;) {
    LocalStream::Step s = co_await stream.next(Clock::now() + gap);
    if (s.what != LocalStream::What::Piece) break;
    // The size is checked before appending, so the text can pass 1 MiB by part of one piece. Later
    // pieces are still read but dropped.
    if (body.size() < kMaxErrorBody) body += s.piece;
  }
  co_return utf8::make_valid(body);
}

}  // namespace

asio::awaitable<Result<LlmReply>> local_llm_round(RoundArgs args, BrainSpec spec,
                                                  std::shared_ptr<platform::CredentialStore> credentials) {
  const auto start = Clock::now();
  const std::string key = read_api_key(credentials.get(), spec.provider_id);
  const bool anthropic = is_anthropic_style(spec);
  const std::string url = local_endpoint(spec);
  Json body = build_local_body(spec, args.system_prompt, args.messages);

  net::HttpClientRequest first = llm_auth_headers(url, anthropic, key, dump_json(body));
  Opened o = co_await send_request(std::move(first));
  if (o.error) co_return fail(pellix::fill(texts::kLocalUnreachable, *o.error));
  int status = o.stream->status();
  // A 5xx is not resent here. The body must still hold thinking parameters, otherwise the second
  // request would equal the first.
  if (status >= 400 && status <= 499 && has_thinking_params(body)) {
    const std::string refused = co_await read_body_text(*o.stream, args.timings.local_next_piece);
    node_log(pellix::fill(texts::kThinkingRefusedLog, status, exec::keep_text_tail(refused, 120)));
    strip_thinking_params(body);
    net::HttpClientRequest again = llm_auth_headers(url, anthropic, key, dump_json(body));
    // Replacing the opened stream destroys the refused one and thereby requests its stop.
    o = co_await send_request(std::move(again));
    if (o.error) co_return fail(pellix::fill(texts::kLocalUnreachable, *o.error));
    status = o.stream->status();
  }
  // Judges the resent request too, so a second 4xx ends the round.
  if (status < 200 || status > 299) {
    const std::string text = co_await read_body_text(*o.stream, args.timings.local_next_piece);
    co_return fail(pellix::fill(texts::kLocalHttpStatus, status, exec::keep_text_tail(text, 300)));
  }

  LocalStreamParser parser(anthropic);
  DeltaForwarder fwd(args.sink, args.session_id, args.timings.forward_gap, args.notes);
  fwd.restart(Clock::now());
  std::string answer;
  std::optional<Clock::duration> first_text;
  // The first piece has 300 s by default, counted from here, after the head has arrived.
  auto deadline = Clock::now() + args.timings.local_first_piece;
  for (;;) {
    LocalStream::Step s = co_await o.stream->next(deadline);
    if (s.what == LocalStream::What::Cancelled) co_return fail(pellix::fill(texts::kLocalBroken, ""));
    if (s.what == LocalStream::What::TimedOut) {
      co_return fail(std::string(first_text ? texts::kLocalStalled : texts::kLocalNoFirstText));
    }
    if (s.what == LocalStream::What::End) {
      Status end = o.stream->end_status();
      if (!end.ok()) co_return fail(pellix::fill(texts::kLocalBroken, end.error()));
      break;
    }
    for (LocalStreamParser::Event& ev : parser.feed(s.piece)) {
      // An error event ends the round at once, and text not yet forwarded is dropped. An event
      // without an error must carry text, because it is read unchecked below.
      if (ev.error) co_return fail(std::move(*ev.error));
      const auto now = Clock::now();
      answer += *ev.text;
      // Measured from the start of the round, so a refused first request is included.
      if (!first_text) first_text = now - start;
      fwd.add(*ev.text, now);
    }
    // Any piece renews the limit, 120 s by default, whether or not it held text.
    deadline = Clock::now() + args.timings.local_next_piece;
  }
  // Sends the remainder that never passed the forwarder's limits.
  fwd.flush(Clock::now());
  // A stream can end normally without any answer text; this makes it a failure, which the turn may
  // retry.
  if (answer.empty()) co_return fail(std::string(texts::kLocalEmpty));
  node_log(pellix::fill(texts::kLocalDoneLog, args.session_id, utf8::count_chars(answer),
                        one_decimal_secs(first_text.value_or(Clock::duration::zero())),
                        one_decimal_secs(Clock::now() - start),
                        parser.last_usage() ? dump_json(*parser.last_usage()) : std::string(texts::kUsageUnknown)));
  // The budget flag and the cached token count keep their defaults, false and 0.
  LlmReply reply;
  reply.text = std::move(answer);
  reply.tokens = parser.tokens();
  co_return reply;
}

}  // namespace pellix::node::agent
