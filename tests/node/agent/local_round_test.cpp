/*
 * Checks the local model path from its pure parts up to whole turns. The first tests cover the
 * request body, the messages, the headers, the stream parser and the key lookup without a network.
 * The fixture then runs a fake HTTP service, either through a single round or through a full turn
 * with its retries and queue. Streams are cut into small pieces or held open on a bell, so that
 * split input, timeouts, queueing and stops happen at known points. The fake service and the turns
 * run beside the test thread, so the tests wait for a visible sign, such as a held answer or an
 * uplink message, before the next step.
 */
#include "src/node/agent/local_round.hpp"

#include <atomic>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include "src/node/agent/llm_turn.hpp"
#include "tests/node/agent/llm_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::agent {
namespace {

namespace asio = boost::asio;
using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;
using Kind = LlmTurnResult::Kind;

// The provider id must match the account under which the tests store the key. Concurrency 1 means
// that a second turn on the same service has to queue.
BrainSpec brain(std::string base_url, std::string type = "", bool thinking = false) {
  BrainSpec b;
  b.provider_id = "myllm";
  b.base_url = std::move(base_url);
  b.model_id = "qwen3-32b";
  b.provider_type = std::move(type);
  b.concurrency = 1;
  b.thinking = thinking;
  return b;
}

// The blank line closes an event, and each event is one data line. Tests that need an unfinished
// line build it by hand instead.
std::string sse(const Json& j) { return "data: " + dump_json(j) + "\n\n"; }
Json openai_delta(std::string text) {
  return Json{{"choices", Json::array({Json{{"delta", {{"content", std::move(text)}}}, {"index", 0}}})}};
}

// ---- pure parts ----

TEST(LocalRequestTest, EndpointStyleAndBody) {
  EXPECT_EQ(local_endpoint(brain("http://h:1/v1//")), "http://h:1/v1/chat/completions");
  EXPECT_EQ(local_endpoint(brain("http://h:1//", "anthropic")), "http://h:1/v1/messages");
  EXPECT_EQ(local_endpoint(brain("http://h:1", "Anthropic")), "http://h:1/chat/completions") << "only exact lower case";

  struct Case {
    const char* model;
    bool thinking;
    Json thinking_member;
    const char* effort;  // "" for none
    int max_tokens;
  };
  // For the first two model names thinking stays enabled and the switch moves reasoning_effort
  // between low and high, however the name is spelled. For the other model the switch changes the
  // thinking type and no effort is sent. In both groups thinking doubles max_tokens from 8192 to
  // 16384.
  const Case cases[] = {
      {"GLM-5.3", false, {{"type", "enabled"}}, "low", 8192},
      {"glm_5.3-air", true, {{"type", "enabled"}}, "high", 16384},
      {"qwen3-32b", false, {{"type", "disabled"}}, "", 8192},
      {"qwen3-32b", true, {{"type", "enabled"}}, "", 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    BrainSpec b = brain("http://h");
    b.model_id = c.model;
    b.thinking = c.thinking;
    const Json body = build_local_body(b, "系统", {});
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body["max_tokens"], c.max_tokens);
    EXPECT_EQ(body["thinking"], c.thinking_member);
    EXPECT_EQ(body.contains("reasoning_effort"), *c.effort != '\0');
    if (*c.effort) EXPECT_EQ(body["reasoning_effort"], c.effort);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["stream_options"], (Json{{"include_usage", true}}));
    EXPECT_EQ(body["messages"], Json::parse(R"([{"content":"系统","role":"system"}])"));
  }
  // In the anthropic style, thinking that is off leaves no parameter in the body at all, which
  // later decides whether a refused request can be sent again. When it is on, the budget of 8192
  // fits within the 16384 tokens allowed. The system text is a top-level member here, not a
  // message.
  BrainSpec a = brain("http://h", "anthropic");
  EXPECT_FALSE(has_thinking_params(build_local_body(a, "s", {})));
  a.thinking = true;
  EXPECT_EQ(dump_json(build_local_body(a, "s", {Json{{"role", "user"}, {"text", "q"}}})),
            R"({"max_tokens":16384,"messages":[{"content":"q","role":"user"}],"model":"qwen3-32b","stream":true,)"
            R"("system":"s","thinking":{"budget_tokens":8192,"type":"enabled"}})");
}

TEST(LocalRequestTest, ChatMessages) {
  // The number 5 among the images is not a string and is skipped, while the two around it keep
  // their order. The text part comes first.
  const Json two_images = {{"role", "user"}, {"text", "看图"}, {"images", {"data:image/png;base64,AA", 5, "https://x/y.png"}}};
  EXPECT_EQ(*build_chat_messages(false, two_images),
            Json::parse(R"({"role":"user","content":[{"type":"text","text":"看图"},)"
                        R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}},)"
                        R"({"type":"image_url","image_url":{"url":"https://x/y.png"}}]})"));
  // The anthropic style drops the images and sends the content as a plain string. The assistant
  // message below loses its image in the default style too.
  EXPECT_EQ(*build_chat_messages(true, two_images), (Json{{"role", "user"}, {"content", "看图"}}));
  EXPECT_EQ(*build_chat_messages(false, Json{{"role", "assistant"}, {"text", "a"}, {"images", {"u"}}}),
            (Json{{"role", "assistant"}, {"content", "a"}}));
  // Roles other than user and assistant are sent as user, so a stored system or tool message
  // cannot add a second system instruction.
  for (const char* role : {"system", "tool", ""}) {
    SCOPED_TRACE(role);
    EXPECT_EQ((*build_chat_messages(false, Json{{"role", role}, {"text", "t"}}))["role"], "user");
  }
  // Text that is missing or not a string, or a message that is not an object, gives no message at
  // all instead of one with empty content.
  EXPECT_FALSE(build_chat_messages(false, Json{{"role", "user"}, {"text", 3}}));
  EXPECT_FALSE(build_chat_messages(true, Json{{"role", "user"}}));
  EXPECT_FALSE(build_chat_messages(true, Json("text")));
}

TEST(LocalRequestTest, AuthHeadersNeverGoWithAnEmptyKey) {
  // Lists the headers in the order they are sent, so the comparisons check the order and the
  // absence of extra headers as well as the values.
  auto names = [](const net::HttpClientRequest& r) {
    std::vector<std::string> out;
    for (const auto& [k, v] : r.headers) out.push_back(k + ": " + v);
    return out;
  };
  EXPECT_EQ(names(llm_auth_headers("u", false, "sk-1", "{}")),
            (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer sk-1"}));
  EXPECT_EQ(names(llm_auth_headers("u", true, "sk-1", "{}")),
            (std::vector<std::string>{"Content-Type: application/json", "anthropic-version: 2023-06-01",
                                      "x-api-key: sk-1"}));
  // Without a key the header is left out completely, rather than sent as a bare "Bearer " prefix.
  // This lets a local service that needs no key work.
  EXPECT_EQ(names(llm_auth_headers("u", false, "", "{}")), (std::vector<std::string>{"Content-Type: application/json"}));
  EXPECT_EQ(names(llm_auth_headers("u", true, "", "{}")),
            (std::vector<std::string>{"Content-Type: application/json", "anthropic-version: 2023-06-01"}));
  // Redirects are off because the request carries the key, and following one could take it to
  // another host.
  EXPECT_FALSE(llm_auth_headers("u", false, "sk-1", "{}").follow_redirects);
  EXPECT_EQ(llm_auth_headers("u", false, "", "body").method, "POST");
}

TEST(LocalStreamParserTest, PiecesCutAnywhere) {
  // The text after [DONE] and after the broken JSON line still counts, so neither ends the parse.
  // The usage arrives in a last chunk with an empty choices array, which must not be taken for
  // text.
  const std::string stream = sse(openai_delta("你好")) + ": comment\nevent: x\n" + "data: [DONE]\n" + "data: {bad\n" +
                             sse(openai_delta("世界")) +
                             sse(Json{{"choices", Json::array()}, {"usage", {{"completion_tokens", 17}}}});
  // Every cut point, also inside a character and inside "data:".
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    LocalStreamParser p(false);
    std::string text;
    for (auto piece : {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}) {
      for (auto& ev : p.feed(piece)) {
        ASSERT_FALSE(ev.error);
        // An event holds either an error or text, so with the error ruled out the text can be read
        // directly.
        text += *ev.text;
      }
    }
    EXPECT_EQ(text, "你好世界");
    EXPECT_EQ(p.tokens(), 17u);
    EXPECT_EQ(*p.last_usage(), (Json{{"completion_tokens", 17}}));
  }
}

TEST(LocalStreamParserTest, EventsOfBothStyles) {
  struct Case {
    const char* name;
    bool anthropic;
    std::string line;
    std::string text;   // "-" for none
    std::string error;  // "" for none
    std::uint64_t tokens;
  };
  // Reasoning and thinking deltas produce no text event, so they stay out of the answer. A
  // negative token count leaves the total at 0 instead of wrapping round in the unsigned counter.
  // An error event without a readable message still yields an error, with a fixed word in place of
  // the message.
  const Case cases[] = {
      {"openai error", false, R"(data: {"error":{"message":"overloaded"}})", "-", "本地模型报错：overloaded", 0},
      {"openai error without message", false, R"(data: {"error":"x"})", "-", "本地模型报错：未知", 0},
      {"openai null usage", false, R"(data: {"usage":null,"choices":[{"delta":{"content":"a"}}]})", "a", "", 0},
      {"openai negative tokens", false, R"(data: {"usage":{"completion_tokens":-4}})", "-", "", 0},
      {"openai reasoning only", false, R"(data: {"choices":[{"delta":{"reasoning_content":"想"}}]})", "-", "", 0},
      {"anthropic text", true, R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"嗨"}})", "嗨", "",
       0},
      {"anthropic thinking delta", true,
       R"(data: {"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"嗯"}})", "-", "", 0},
      {"anthropic usage", true, R"(data: {"type":"message_delta","usage":{"output_tokens":12}})", "-", "", 12},
      {"anthropic error", true, R"(data: {"type":"error","error":{"type":"x","message":"坏"}})", "-", "本地模型报错：坏", 0},
      {"anthropic error without message", true, R"(data: {"type":"error"})", "-", "本地模型报错：未知", 0},
      {"anthropic other type", true, R"(data: {"type":"ping"})", "-", "", 0},
      {"short line", false, "data:", "-", "", 0},
      {"no space", false, R"(data:{"choices":[{"delta":{"content":"b"}}]})", "b", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalStreamParser p(c.anthropic);
    // The line ends in CRLF, so the carriage return must not spoil the JSON or the text.
    auto evs = p.feed(c.line + "\r\n");
    std::string text = "-";
    std::string error;
    for (auto& e : evs) {
      if (e.text) text = *e.text;
      if (e.error) error = *e.error;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(p.tokens(), c.tokens);
  }
}

// The account name is a fixed prefix followed by the provider id. An unknown provider and a null
// store both give an empty key, which the header builder turns into a request without credentials.
TEST(LocalKeyTest, ReadFromTheStoreUnderTheProviderAccount) {
  auto store = platform::make_memory_credential_store("com.orvane.pellix");
  ASSERT_TRUE(store->set("pellix.llm.key.myllm", "sk-secret").ok());
  EXPECT_EQ(read_api_key(store.get(), "myllm"), "sk-secret");
  EXPECT_EQ(read_api_key(store.get(), "other"), "");
  EXPECT_EQ(read_api_key(nullptr, "myllm"), "");
}

// ---- against fake services ----

class LocalRoundTest : public testing::LlmFixture {
 protected:
  void SetUp() override {
    LlmFixture::SetUp();
    reset_local_queue_for_test();
    keys_ = std::shared_ptr<platform::CredentialStore>(platform::make_memory_credential_store("com.orvane.pellix"));
    ASSERT_TRUE(keys_->set("pellix.llm.key.myllm", "sk-local-1").ok());
  }
  void TearDown() override {
    // Rings every bell first, so that no answer is still suspended on one while the base fixture
    // shuts down. This also covers a test that ended early on a failed assertion.
    release_held();
    LlmFixture::TearDown();
  }

  // Builds the full turn with the real local round, so retries and the queue are in play. The
  // callable can be used for several requests, and they share one queue entry when their service
  // key is the same.
  std::function<asio::awaitable<LlmTurnResult>(LlmTurnRequest)> turn_fn(LlmTimings t = testing::fast_timings()) {
    LlmTurnDeps deps;
    deps.timings = t;
    deps.credentials = keys_;
    return make_run_llm_turn(std::move(deps));
  }
  // The user message carries an image, so tests that read the sent body also see the conversion to
  // content parts.
  LlmTurnRequest request(std::string sid, BrainSpec b, std::shared_ptr<StopSignal> stop = nullptr) {
    if (!stop) stop = std::make_shared<StopSignal>(io_.io().get_executor());
    return LlmTurnRequest{FrameSender(uplink_), std::move(sid), "你是本地助手",
                          {Json{{"role", "user"}, {"text", "你好"}, {"images", {"data:image/png;base64,AA"}}}}, nullptr,
                          std::move(b), std::move(stop)};
  }
  // Calls one round directly, past the queue and the retry policy. The caller sees the round's own
  // error text and the exact number of requests it made, not the turn's wrapped result.
  Result<LlmReply> round(const std::string& sid, BrainSpec b, LlmTimings t = testing::fast_timings()) {
    RoundArgs args{sid, "sys", {Json{{"role", "user"}, {"text", "q"}}}, FrameSender(uplink_), t, nullptr};
    return run(local_llm_round(std::move(args), std::move(b), keys_));
  }

  // A streamed answer that sends `first` and then holds until released.
  void hold_after(std::string pattern, std::string first) {
    service_.on_raw(std::move(pattern), [this, first](const net::ServerRequest&, net::HttpResponder& out)
                                            -> asio::awaitable<void> {
      // The bell is published before the first byte goes out, so a test may ring it before the
      // handler gets to its wait. The helper counts on such an early ring not being lost.
      auto bell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
      {
        std::lock_guard lk(mu_);
        held_.push_back(bell);
      }
      held_cv_.notify_all();
      net::HttpHeaders head = {{"Content-Type", "text/event-stream"}};  // named: GCC 12 and braces in co_await
      if (!(co_await out.start(200, std::move(head))).ok()) co_return;
      if (!(co_await out.write(first)).ok()) co_return;
      // With hold_ false the answer runs straight through to its tail. The flag is atomic because
      // the handler reads it while the test thread may set it.
      if (hold_) co_await bell->wait();
      const std::string tail = sse(openai_delta("，收尾"));
      (void)co_await out.write(tail);
      (void)co_await out.finish();
    });
  }
  // True once n answers are holding (each has its bell in place).
  bool wait_held(std::size_t n) {
    std::unique_lock lk(mu_);
    return held_cv_.wait_for(lk, std::chrono::seconds(10), [&] { return held_.size() >= n; });
  }
  // Rings all bells collected so far and leaves them in the list, so held_ counts answers begun,
  // not answers still waiting. An answer that begins after this call has a new bell and needs
  // another call.
  void release_held() {
    std::lock_guard lk(mu_);
    for (auto& b : held_) b->ring();
  }

  FakeOrigin service_;
  std::shared_ptr<platform::CredentialStore> keys_;
  // Guards held_, which the service's handlers fill and the test thread reads.
  std::mutex mu_;
  std::vector<std::shared_ptr<Doorbell>> held_;
  std::atomic<bool> hold_{true};
  std::condition_variable held_cv_;
};

// The first request carries the thinking parameter and gets a 400, so the round removes it and
// sends the request once more. This happens inside one round, and the caller sees a normal reply.
TEST_F(LocalRoundTest, OpenAiStyleRefusesThinkingOnceThenStreamsInSplitPieces) {
  // Atomic because the handler runs on the fake service's side, not in the test body.
  std::atomic<int> n{0};
  const std::string body = sse(openai_delta("床前明月光，")) + sse(openai_delta("疑是地上霜。举头望明月，")) +
                           sse(openai_delta("低头思故乡。")) + "data: [DONE]\n\n" +
                           sse(Json{{"choices", Json::array()}, {"usage", {{"completion_tokens", 28}, {"prompt_tokens", 9}}}});
  service_.on("/v1/chat/completions", [&](const net::ServerRequest&) {
    if (++n == 1) return FakeReply{400, {}, R"({"error":"unknown field thinking"})"};
    FakeReply r{200, {{"Content-Type", "text/event-stream"}}};
    // Pieces cut inside characters and lines.
    for (std::size_t i = 0; i < body.size(); i += 7) r.chunks.push_back(body.substr(i, 7));
    return r;
  });
  auto run_turn = turn_fn();
  LlmTurnResult r = run(run_turn(request("local-1", brain(service_.url() + "/v1/"))));
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "床前明月光，疑是地上霜。举头望明月，低头思故乡。");
  EXPECT_EQ(r.reply.tokens, 28u);
  EXPECT_FALSE(r.reply.budget_exhausted);
  EXPECT_EQ(r.reply.cached_tokens, 0u);

  const auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const Json first = Json::parse(reqs[0].body);
  const Json second = Json::parse(reqs[1].body);
  EXPECT_EQ(first["thinking"], (Json{{"type", "disabled"}}));
  // The second body differs by the removed parameters. The token limit of 8192 and the messages,
  // image included, are sent again unchanged.
  EXPECT_FALSE(second.contains("thinking"));
  EXPECT_FALSE(second.contains("reasoning_effort"));
  EXPECT_EQ(second["max_tokens"], 8192);
  EXPECT_EQ(second["messages"],
            Json::parse(R"([{"role":"system","content":"你是本地助手"},{"role":"user","content":[{"type":"text","text":"你好"},)"
                        R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}}]}])"));
  for (const auto& q : reqs) {
    EXPECT_EQ(*net::find_header(q.headers, "Authorization"), "Bearer sk-local-1");
    EXPECT_EQ(*net::find_header(q.headers, "Content-Type"), "application/json");
  }
  EXPECT_EQ(log_lines("拒收思考参数"),
            (std::vector<std::string>{R"(本地模型拒收思考参数（HTTP 400），剥参重发一次：{"error":"unknown field thinking"})"}));
  auto done = log_lines("本地模型 local-1 一轮回话完成");
  ASSERT_EQ(done.size(), 1u);
  // The length is counted in characters, not bytes: four phrases of five characters and a
  // punctuation mark make 24. The time to the first character varies, so the match stops just
  // before it.
  EXPECT_NE(done[0].find("（24 字，首字 "), std::string::npos) << done[0];
  EXPECT_NE(done[0].find(R"(usage={"completion_tokens":28,"prompt_tokens":9}）)"), std::string::npos) << done[0];
  // The line is built from data of the keyed request, so this guards against the key ending up in
  // the log.
  EXPECT_EQ(done[0].find("sk-local-1"), std::string::npos);

  // 6 characters held, 18 out, then the rest at the end.
  EXPECT_EQ(delta_trail("local-1"), (std::vector<std::string>{"床前明月光，疑是地上霜。举头望明月，", "低头思故乡。"}));
}

TEST_F(LocalRoundTest, AnthropicStyleStream) {
  // The thinking delta comes before the text and must not show in the reply. The event: lines
  // carry no data the parser needs, since each JSON object names its own type.
  const std::string body =
      "event: message_start\n" + sse(Json{{"type", "message_start"}}) +
      sse(Json{{"type", "content_block_delta"}, {"delta", {{"type", "thinking_delta"}, {"thinking", "想想"}}}}) +
      sse(Json{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "你好，"}}}}) +
      sse(Json{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "我是本地模型。"}}}}) +
      sse(Json{{"type", "message_delta"}, {"usage", {{"output_tokens", 11}}}}) + sse(Json{{"type", "message_stop"}});
  service_.on("/v1/messages", [&](const net::ServerRequest&) {
    FakeReply r{200, {{"Content-Type", "text/event-stream"}}};
    for (std::size_t i = 0; i < body.size(); i += 5) r.chunks.push_back(body.substr(i, 5));
    return r;
  });
  Result<LlmReply> r = round("anth-1", brain(service_.url(), "anthropic", true));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "你好，我是本地模型。");
  EXPECT_EQ(r->tokens, 11u);
  const auto q = service_.requests().at(0);
  EXPECT_EQ(*net::find_header(q.headers, "x-api-key"), "sk-local-1");
  EXPECT_EQ(*net::find_header(q.headers, "anthropic-version"), "2023-06-01");
  // The key travels in x-api-key alone in this style, so an Authorization header must be absent,
  // not merely empty.
  EXPECT_EQ(net::find_header(q.headers, "Authorization"), nullptr);
  const Json sent = Json::parse(q.body);
  EXPECT_EQ(sent["system"], "sys");
  EXPECT_EQ(sent["thinking"], (Json{{"budget_tokens", 8192}, {"type", "enabled"}}));
  EXPECT_EQ(log_lines("本地模型 anth-1 一轮回话完成").at(0).find("usage={\"output_tokens\":11}）") != std::string::npos, true);
}

TEST_F(LocalRoundTest, Failures) {
  struct Case {
    const char* name;
    std::string type;
    bool thinking;
    std::vector<FakeReply> replies;  // by request number
    std::string error;
    std::size_t requests;
  };
  // A 400 is sent again only if the body had thinking parameters to remove. The anthropic case
  // without thinking has none and stops after 1 request, while the default style has a thinking
  // member even when it is off, so it makes 2 and reports the second answer. An error event fails
  // the round although the status is 200. A last line without its newline is never parsed, so that
  // stream counts as empty.
  const Case cases[] = {
      {"anthropic without thinking is not sent again", "anthropic", false, {FakeReply{400, {}, "bad"}},
       "本地模型回 HTTP 400：bad", 1},
      {"openai refused twice", "", false, {FakeReply{400, {}, "no"}, FakeReply{400, {}, "still no"}},
       "本地模型回 HTTP 400：still no", 2},
      {"server error", "", false, {FakeReply{503, {}, "down"}}, "本地模型回 HTTP 503：down", 1},
      {"error event", "", false, {FakeReply{200, {}, sse(Json{{"error", {{"message", "上下文太长"}}}})}},
       "本地模型报错：上下文太长", 1},
      {"empty stream", "", false, {FakeReply{200, {}, "data: [DONE]\n\n"}}, "本地模型没回话（空流）", 1},
      {"line without newline at the end", "", false, {FakeReply{200, {}, "data: " + dump_json(openai_delta("x"))}},
       "本地模型没回话（空流）", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case starts the request count at zero and lets all cases share the
    // same paths.
    FakeOrigin svc;
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    const auto replies = c.replies;
    auto handler = [replies, count](const net::ServerRequest&) {
      const std::size_t i = (*count)++;
      // Requests past the end of the list get the last reply again. A round that sends too often
      // then fails on the request count instead of reading outside the vector.
      return replies[std::min(i, replies.size() - 1)];
    };
    svc.on("/chat/completions", handler);
    svc.on("/v1/messages", handler);
    Result<LlmReply> r = round(std::string("fail-") + c.name, brain(svc.url(), c.type, c.thinking));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(svc.requests().size(), c.requests);
  }
  // Nothing is expected to listen on this port, so the connection itself fails. The rest of the
  // message depends on the system, so just its beginning is compared.
  Result<LlmReply> r = round("fail-unreachable", brain("http://127.0.0.1:1"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("本地模型连不上（")) << r.error();
}

TEST_F(LocalRoundTest, ARedirectIsNotFollowedWithTheKey) {
  FakeOrigin elsewhere;
  // The target would answer with a valid stream, so a redirect that was followed would turn the
  // round into a success and fail the test. A 307 keeps the method and body, which means the whole
  // conversation would go along with the key.
  elsewhere.on("/chat/completions", [](const net::ServerRequest&) { return FakeReply{200, {}, sse(openai_delta("x"))}; });
  service_.on("/chat/completions", [&](const net::ServerRequest&) {
    return FakeReply{307, {{"Location", elsewhere.url() + "/chat/completions"}}, "moved"};
  });
  Result<LlmReply> r = round("redirect-1", brain(service_.url()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "本地模型回 HTTP 307：moved");
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(LocalRoundTest, PieceTimeouts) {
  LlmTimings t = testing::fast_timings();
  // Both limits are equal, so the error text alone shows which one fired. Reasoning does not count
  // as the first character, so the first stream runs into the first-piece limit although data
  // arrived. The second has delivered text, so the limit between pieces applies.
  t.local_first_piece = std::chrono::milliseconds(80);
  t.local_next_piece = std::chrono::milliseconds(80);
  hold_after("/reasoning/chat/completions",
             sse(Json{{"choices", Json::array({Json{{"delta", {{"reasoning_content", "想"}}}}})}}));
  hold_after("/answering/chat/completions", sse(openai_delta("半句")));
  Result<LlmReply> thinking = round("slow-1", brain(service_.url() + "/reasoning"), t);
  EXPECT_EQ(thinking.error(), "本地模型迟迟不出首字（首字超时）");
  Result<LlmReply> stalled = round("slow-2", brain(service_.url() + "/answering"), t);
  EXPECT_EQ(stalled.error(), "本地模型流中断（增量超时）");
  EXPECT_TRUE(delta_trail("slow-2").empty()) << "pending text is dropped";
}

TEST_F(LocalRoundTest, TwoSessionsOnOneServiceWithConcurrencyOne) {
  hold_after("/chat/completions", sse(openai_delta("第一个会话的回答开头，足够长了吧！")));
  // The held stream stays silent for as long as the test needs; a piece
  // timeout there would retry and spoil the queue order under a slow build.
  LlmTimings t = testing::fast_timings();
  t.local_first_piece = std::chrono::seconds(120);
  t.local_next_piece = std::chrono::seconds(120);
  auto run_turn = turn_fn(t);
  auto first = asio::co_spawn(io_.io(), run_turn(request("two-a", brain(service_.url()))), asio::use_future);
  // The first turn must hold the slot before the second one starts, otherwise either could be the
  // one that queues.
  ASSERT_TRUE(wait_held(1));
  auto second = asio::co_spawn(io_.io(), run_turn(request("two-b", brain(service_.url()))), asio::use_future);
  // The waiter's notice shows it is in line.
  auto notice = asio::co_spawn(io_.io(), uplink_->next(), asio::use_future);
  ASSERT_EQ(notice.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<std::string> seen;
  // Deltas from the first session may come ahead of the notice on the shared uplink. They are kept
  // along the way, because events() needs the messages read here.
  for (;;) {
    std::optional<std::string> f = notice.get();
    ASSERT_TRUE(f);
    seen.push_back(*f);
    if (f->find("task_message") != std::string::npos) break;
    notice = asio::co_spawn(io_.io(), uplink_->next(), asio::use_future);
    ASSERT_EQ(notice.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  for (const auto& s : seen) taken_.push_back(Json::parse(s));
  EXPECT_EQ(service_.requests().size(), 1u) << "the second waits for the slot";
  EXPECT_EQ(log_lines("本地线并发满"),
            (std::vector<std::string>{"任务对话 two-b 本地线并发满（qwen3-32b 并发 1），排队等空位"}));

  // Frees just the first answer, as the second session has not sent its request yet. Its answer
  // gets its own bell once the slot is passed on, hence the second wait and release below.
  release_held();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get().reply.text, "第一个会话的回答开头，足够长了吧！，收尾");
  ASSERT_TRUE(wait_held(2));
  release_held();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get().kind, Kind::Reply);
  const auto ev = events("two-b");
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0]["kind"], "task_message");
  EXPECT_EQ(ev[0]["text"], "qwen3-32b 并发已满，排队等空位…");
  EXPECT_EQ(ev[0]["data"], (Json{{"kind", "queue"}}));
}

TEST_F(LocalRoundTest, StopMidStreamEndsTheTurnAndFreesTheSlot) {
  hold_after("/chat/completions", sse(openai_delta("一段已经流出来的回答，超过十五个字了")));
  auto run_turn = turn_fn();
  auto stop = std::make_shared<StopSignal>(io_.io().get_executor());
  auto turn = asio::co_spawn(io_.io(), run_turn(request("stop-a", brain(service_.url()), stop)), asio::use_future);
  // The first forwarded piece shows the stream is running.
  auto first = asio::co_spawn(io_.io(), uplink_->next(), asio::use_future);
  // Stopping before any text was out would not test a stop in mid-stream, so the test waits for
  // this delta first. It is put into the fixture's list because the trail check below has to find
  // it.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  taken_.push_back(Json::parse(*first.get()));
  stop->request();
  ASSERT_EQ(turn.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(turn.get().kind, Kind::Stopped);
  // The key comes from a newly built brain with the same provider and address, which is enough to
  // find the entry. The permit must be back by the time the turn reports Stopped.
  const auto view = local_queue_view(local_service_key(brain(service_.url())));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->in_use, 0u);
  EXPECT_EQ(view->free_permits, 1u);
  EXPECT_EQ(delta_trail("stop-a"), (std::vector<std::string>{"一段已经流出来的回答，超过十五个字了"}))
      << "nothing after the stop";

  // The next session gets the slot at once, without a queue notice.
  hold_ = false;
  release_held();
  LlmTurnResult next = run(run_turn(request("stop-b", brain(service_.url()))));
  EXPECT_EQ(next.kind, Kind::Reply) << next.error;
  // No line about a full service means that stop-b did not queue, so the stopped turn had really
  // given its permit back.
  EXPECT_TRUE(log_lines("本地线并发满").empty());
}

}  // namespace
}  // namespace pellix::node::agent
