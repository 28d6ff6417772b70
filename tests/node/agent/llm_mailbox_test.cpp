#include "src/node/agent/llm_mailbox.hpp"

#include <regex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include "src/node/agent/runner_backends.hpp"
#include "src/node/agent/web_search.hpp"
#include "src/node/tools/tool_dispatch.hpp"
#include "tests/node/agent/llm_fixture.hpp"

namespace pellix::node::agent {
namespace {

namespace asio = boost::asio;
using testing::LlmFixture;
using Clock = std::chrono::steady_clock;

class MailboxTest : public LlmFixture {
 protected:
  asio::awaitable<MailboxReceiver::Next> next_of(MailboxReceiver& box, std::chrono::milliseconds limit) {
    MailboxReceiver::Next n = co_await box.next(Clock::now() + limit);
    co_return n;
  }
};

TEST(UniqueId, FormatAndDistinctInOneMillisecond) {
  const std::regex shape("(lm|ws)-[0-9]{13}-[0-9]+");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = make_unique_id(i % 2 ? "ws" : "lm");
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_TRUE(seen.insert(id.substr(3)).second) << "the counter is shared by both prefixes: " << id;
  }
}

TEST_F(MailboxTest, FinalFrameRemovesEntryAndLateFramesAreLoggedAndDropped) {
  auto box = register_mailbox("lm-1-1", io_.io().get_executor());
  route_llm_frame(Json::parse(R"({"llm_accepted":{"id":"lm-1-1"}})"));
  route_llm_frame(Json::parse(R"({"llm_delta":{"id":"lm-1-1","text":"a"}})"));
  EXPECT_TRUE(mailbox_waiting("lm-1-1"));
  route_llm_frame(Json::parse(R"({"llm_done":{"id":"lm-1-1","text":"a"}})"));
  EXPECT_FALSE(mailbox_waiting("lm-1-1"));
  route_llm_frame(Json::parse(R"({"llm_done":{"id":"lm-1-1","text":"again"}})"));
  route_llm_frame(Json::parse(R"({"llm_delta":{"id":"lm-1-1","text":"late"}})"));

  std::vector<std::string> kinds;
  for (;;) {
    auto n = run(next_of(*box, std::chrono::milliseconds(50)));
    if (n.how != MailboxReceiver::Wait::Frame) {
      EXPECT_EQ(n.how, MailboxReceiver::Wait::Ended) << "the router dropped the table's sender";
      break;
    }
    kinds.push_back(n.frame.begin().key());
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"llm_accepted", "llm_delta", "llm_done"}));
  EXPECT_EQ(log_lines("没有等信箱"),
            (std::vector<std::string>{"代理帧 llm_done/lm-1-1 没有等信箱（迟到/重复？），丢弃",
                                      "代理帧 llm_delta/lm-1-1 没有等信箱（迟到/重复？），丢弃"}));
}

TEST_F(MailboxTest, FramesWithoutUsableIdAreDropped) {
  auto box = register_mailbox("42", io_.io().get_executor());
  const char* bad[] = {
      R"({"llm_accepted":{"id":42}})",  R"({"llm_keepalive":{"id":42}})", R"({"llm_delta":{"id":42,"text":"x"}})",
      R"({"llm_done":{"id":42}})",      R"({"llm_err":{"id":42}})",       R"({"web_search_res":{"id":42}})",
      R"({"llm_done":{"id":""}})",      R"({"llm_done":{}})",             R"({"llm_done":"lm"})",
      R"({"other":{"id":"42"}})",       R"([1,2])",                       R"("text")",
  };
  for (const char* f : bad) {
    SCOPED_TRACE(f);
    route_llm_frame(Json::parse(f));
  }
  EXPECT_EQ(log_lines("代理帧缺 id，丢弃").size(), std::size(bad));
  EXPECT_TRUE(mailbox_waiting("42"));
  EXPECT_EQ(run(next_of(*box, std::chrono::milliseconds(20))).how, MailboxReceiver::Wait::TimedOut);
}

TEST_F(MailboxTest, LinkLossAnswersEveryWaiterByItsKind) {
  auto round = register_mailbox("lm-5-1", io_.io().get_executor());
  auto search = register_mailbox("ws-5-2", io_.io().get_executor());
  fail_pending_mailboxes("云端通道闪断，重连后自动重试");
  EXPECT_EQ(mailbox_count(), 0u);
  EXPECT_EQ(run(next_of(*round, std::chrono::seconds(5))).frame,
            Json::parse(R"({"llm_err":{"error":"云端通道闪断，重连后自动重试","id":"lm-5-1"}})"));
  EXPECT_EQ(run(next_of(*search, std::chrono::seconds(5))).frame,
            Json::parse(R"({"web_search_res":{"error":"云端通道闪断，重连后自动重试","id":"ws-5-2"}})"));
  EXPECT_EQ(log_lines("断连收口"),
            (std::vector<std::string>{"断连收口：2 个在途代理等待者收到「云端通道闪断，重连后自动重试」，各自转重试"}));

  fail_pending_mailboxes("云端通道闪断，重连后自动重试");
  EXPECT_EQ(log_lines("断连收口").size(), 1u) << "no waiter, no line";
}

TEST_F(MailboxTest, GoneWaiterIsSkippedSilently) {
  { auto box = register_mailbox("lm-6-1", io_.io().get_executor()); }
  route_llm_frame(Json::parse(R"({"llm_delta":{"id":"lm-6-1","text":"x"}})"));
  route_llm_frame(Json::parse(R"({"llm_done":{"id":"lm-6-1"}})"));
  EXPECT_TRUE(log_lines("没有等信箱").empty());
  EXPECT_EQ(mailbox_count(), 0u);
}

TEST_F(MailboxTest, LinkWatchSeesOnlyLaterPublishesAndWaitsForUp) {
  LinkWatch sub = subscribe_link_watch();
  EXPECT_FALSE(sub.up);
  EXPECT_FALSE(run(wait_link_change(sub, std::chrono::milliseconds(30)))) << "nothing published: the limit passes";

  // A publish of false wakes the waiter, which keeps waiting for true.
  std::thread publisher([] {  // from another thread, as the link does
    publish_link_state(false);
    publish_link_state(true);
  });
  EXPECT_TRUE(run(wait_link_change(sub, std::chrono::seconds(10))));
  publisher.join();
  EXPECT_TRUE(sub.up);
  EXPECT_TRUE(subscribe_link_watch().up);
}

// ---- coalescing of streamed text ----

TEST(DeltaForwarderTest, CharacterAndGapRules) {
  auto q = FrameQueue::create(asio::system_executor());
  RoundNotes notes;
  DeltaForwarder fwd(FrameSender(q), "s", std::chrono::milliseconds(150), &notes);
  const auto t0 = Clock::now();
  using std::chrono::milliseconds;
  fwd.restart(t0);
  auto texts = [&] {
    std::vector<std::string> out;
    while (auto f = q->try_pop()) out.push_back(Json::parse(*f)["session_event"]["events"][0]["text"]);
    return out;
  };
  // Four 4-character pieces 10 ms apart: held until the fourth makes 16.
  fwd.add("abcd", t0 + milliseconds(10));
  fwd.add("efgh", t0 + milliseconds(20));
  fwd.add("ijkl", t0 + milliseconds(30));
  EXPECT_TRUE(texts().empty());
  EXPECT_FALSE(notes.forwarded);
  fwd.add("mnop", t0 + milliseconds(40));
  EXPECT_EQ(texts(), (std::vector<std::string>{"abcdefghijklmnop"}));
  EXPECT_TRUE(notes.forwarded);
  // Fifteen characters are not more than fifteen; counted as characters, not bytes.
  fwd.add("一二三四五六七八九十一二三四五", t0 + milliseconds(50));
  EXPECT_TRUE(texts().empty());
  fwd.flush(t0 + milliseconds(60));
  EXPECT_EQ(texts().size(), 1u);
  // A short piece more than 150 ms after the last forward goes alone.
  fwd.add("xyz", t0 + milliseconds(211));
  EXPECT_EQ(texts(), (std::vector<std::string>{"xyz"}));
  // Exactly 150 ms is not more.
  fwd.add("q", t0 + milliseconds(361));
  EXPECT_TRUE(texts().empty());
  fwd.drop();
  fwd.flush(t0 + milliseconds(400));
  EXPECT_TRUE(texts().empty()) << "dropped text is never sent";
}

// ---- web search ----

class WebSearchTest : public LlmFixture {
 protected:
  // Answers the next web_search_req on the uplink with `reply(id)`.
  void answer_next(std::function<Json(const std::string& id)> reply) {
    answered_ = asio::co_spawn(
        io_.io(),
        [this, reply = std::move(reply)]() -> asio::awaitable<void> {
          std::optional<std::string> f = co_await uplink_->next();
          if (!f) co_return;
          Json frame = Json::parse(*f);
          seen_.push_back(frame);
          route_llm_frame(reply(frame["web_search_req"]["id"].get<std::string>()));
        },
        asio::use_future);
  }
  void join() { ASSERT_EQ(answered_.wait_for(std::chrono::seconds(10)), std::future_status::ready); }
  void TearDown() override {
    if (answered_.valid()) answered_.wait_for(std::chrono::seconds(10));
    LlmFixture::TearDown();
  }
  exec::ToolOutcome search(Json args, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return run(web_search(std::move(args), FrameSender(uplink_), limit));
  }
  std::future<void> answered_;
  std::vector<Json> seen_;
};

TEST_F(WebSearchTest, RoundTripThroughTheMailbox) {
  answer_next([](const std::string& id) {
    return Json{{"web_search_res", {{"id", id}, {"results", Json::array({"a", "b"})}}}};
  });
  exec::ToolOutcome out = search(Json{{"query", "  天气 北京 \n"}});
  join();
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(seen_.size(), 1u);
  const std::string id = seen_[0]["web_search_req"]["id"];
  EXPECT_TRUE(id.starts_with("ws-"));
  EXPECT_EQ(dump_json(seen_[0]), R"({"web_search_req":{"id":")" + id + R"(","query":"天气 北京"}})");
  EXPECT_EQ(out.value, (Json{{"id", id}, {"results", Json::array({"a", "b"})}}));
  EXPECT_FALSE(mailbox_waiting(id));
}

TEST_F(WebSearchTest, ReplyKinds) {
  struct Case {
    const char* name;
    std::function<Json(const std::string&)> reply;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"cloud error", [](auto& id) { return Json{{"web_search_res", {{"id", id}, {"error", "配额用完"}}}}; }, false,
       "配额用完"},
      {"empty error", [](auto& id) { return Json{{"web_search_res", {{"id", id}, {"error", ""}}}}; }, false, ""},
      {"numeric error", [](auto& id) { return Json{{"web_search_res", {{"id", id}, {"error", 5}}}}; }, true, ""},
      {"null error", [](auto& id) { return Json{{"web_search_res", {{"id", id}, {"error", nullptr}}}}; }, true, ""},
      {"other kind", [](auto& id) { return Json{{"llm_done", {{"id", id}}}}; }, false, "搜索回话不认识"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_next(c.reply);
    exec::ToolOutcome out = search(Json{{"query", "q"}});
    join();
    EXPECT_EQ(out.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(out.error, c.error);
    } else {
      EXPECT_TRUE(out.value.contains("error")) << "the whole body passes on";
    }
  }
}

TEST_F(WebSearchTest, FailuresWithoutAReply) {
  for (Json args : {Json{{"query", "   "}}, Json{{"query", 7}}, Json::object(), Json(nullptr)}) {
    SCOPED_TRACE(dump_json(args));
    exec::ToolOutcome out = search(args);
    EXPECT_EQ(out.error, "搜索词不能为空");
  }
  EXPECT_TRUE(frames().empty()) << "no frame for an empty query";

  exec::ToolOutcome late = search(Json{{"query", "slow"}}, std::chrono::milliseconds(30));
  EXPECT_EQ(late.error, "搜索超时（>20s）");
  EXPECT_EQ(mailbox_count(), 0u) << "the search removed its own entry";
  const std::string id = frames().at(0)["web_search_req"]["id"];
  route_llm_frame(Json{{"web_search_res", {{"id", id}}}});
  EXPECT_EQ(log_lines("没有等信箱").size(), 1u) << "a reply after the limit is only logged";

  uplink_->close();
  exec::ToolOutcome closed = search(Json{{"query", "q"}});
  EXPECT_EQ(closed.error, "云端通道已断");
  EXPECT_EQ(mailbox_count(), 0u);
}

TEST_F(WebSearchTest, LinkLossWhileWaiting) {
  // The link drops right after the request went out.
  auto lost = asio::co_spawn(
      io_.io(),
      [this]() -> asio::awaitable<void> {
        (void)co_await uplink_->next();
        fail_pending_mailboxes("云端通道闪断，重连后自动重试");
      },
      asio::use_future);
  exec::ToolOutcome out = search(Json{{"query", "q"}});
  lost.wait();
  EXPECT_EQ(out.error, "云端通道闪断，重连后自动重试");
}

TEST_F(WebSearchTest, TheRunnersExecutorSendsWebSearchThroughTheLink) {
  install_runner_backends({});
  answer_next([](const std::string& id) { return Json{{"web_search_res", {{"id", id}, {"hits", 3}}}}; });
  tools::ToolCallCtx ctx;
  ctx.uplink = FrameSender(uplink_);
  ctx.session_id = "exec-search";
  ctx.backends = runner_backends()->tools;
  ctx.blocking = io_.io().get_executor();
  exec::ToolOutcome out = run(tools::dispatch_agent_tool(ctx, "web_search", Json{{"query", "pellix"}}));
  join();
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value["hits"], 3);
  EXPECT_EQ(seen_.at(0)["web_search_req"]["query"], "pellix");
}

}  // namespace
}  // namespace pellix::node::agent
