#include "src/node/agent/cloud_round.hpp"

#include <atomic>

#include <boost/asio/co_spawn.hpp>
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

Json frame(std::string_view kind, Json body) { return Json{{std::string(kind), std::move(body)}}; }

class CloudRoundTest : public testing::LlmFixture {
 protected:
  void SetUp() override {
    LlmFixture::SetUp();
    config_ = config_for(relay_.url() + "//");
  }

  // The relay: answers each POST with `script(n, id)` frames routed before the
  // 200 goes back (so they are queued while the bypass is still in flight).
  using Script = std::function<std::vector<Json>(int n, const std::string& id)>;
  void relay_answers(Script script, int status = 200) {
    relay_.on("/node/llm", [this, script, status](const net::ServerRequest& req) {
      const int n = ++posts_;
      const std::string* token = net::find_header(req.headers, "X-Node-Token");
      if (!token || *token != "tok-1") return FakeReply{401};
      auto body = parse_json(req.body);
      if (!body || !body->contains("llm_req")) return FakeReply{400};
      const std::string id = (*body)["llm_req"].value("id", "");
      {
        std::lock_guard lk(mu_);
        ids_.push_back(id);
      }
      if (status == 200) {
        for (Json& f : script(n, id)) route_llm_frame(f);
      }
      return FakeReply{status};
    });
  }

  LlmTurnRequest request(std::string sid, std::shared_ptr<StopSignal> stop = nullptr) {
    if (!stop) stop = std::make_shared<StopSignal>(io_.io().get_executor());
    return LlmTurnRequest{FrameSender(uplink_),
                          std::move(sid),
                          "你是助手",
                          {Json{{"role", "user"}, {"text", "写一首诗"}}, Json{{"role", "assistant"}, {"text", "好"}}},
                          config_,
                          std::nullopt,
                          std::move(stop)};
  }
  LlmTurnResult turn(LlmTurnRequest req, LlmTimings t = testing::fast_timings()) {
    LlmTurnDeps deps;
    deps.timings = t;
    return run(make_run_llm_turn(std::move(deps))(std::move(req)));
  }
  Result<LlmReply> round(const std::string& sid, LlmTimings t = testing::fast_timings()) {
    RoundArgs args{sid, "sys", {Json{{"role", "user"}, {"text", "q"}}}, FrameSender(uplink_), t, nullptr};
    return run(cloud_llm_round(std::move(args), config_));
  }
  std::vector<std::string> ids() {
    std::lock_guard lk(mu_);
    return ids_;
  }

  FakeOrigin relay_;
  std::shared_ptr<ConfigStore> config_;
  std::atomic<int> posts_{0};
  std::mutex mu_;
  std::vector<std::string> ids_;
};

TEST_F(CloudRoundTest, BypassStreamsCoalescedDeltasAndReturnsTheDoneText) {
  relay_answers([](int, const std::string& id) {
    return std::vector<Json>{
        frame("llm_accepted", {{"id", id}}),
        frame("llm_keepalive", {{"id", id}}),
        frame("llm_delta", {{"id", id}, {"text", "床前明月光，"}}),    // 6
        frame("llm_delta", {{"id", id}, {"text", "疑是地上霜。"}}),    // 12
        frame("llm_delta", {{"id", id}, {"text", "举头望明月，"}}),    // 18: out
        frame("llm_delta", {{"id", id}}),                              // no text: ignored
        frame("llm_delta", {{"id", id}, {"text", "低头思故乡。"}}),    // 6: held until done
        frame("llm_done", {{"id", id}, {"text", "整首诗"}, {"tokens", 42}, {"cached_tokens", 7},
                           {"budget_exhausted", false}}),
    };
  });
  LlmTurnResult r = turn(request("relay-1"));
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "整首诗") << "the reply is the done text, never the joined deltas";
  EXPECT_EQ(r.reply.tokens, 42u);
  EXPECT_EQ(r.reply.cached_tokens, 7u);
  EXPECT_FALSE(r.reply.budget_exhausted);
  EXPECT_EQ(delta_trail("relay-1"), (std::vector<std::string>{"床前明月光，疑是地上霜。举头望明月，", "低头思故乡。"}));

  const auto reqs = relay_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/node/llm") << "the base URL's trailing slashes are dropped";
  EXPECT_EQ(*net::find_header(reqs[0].headers, "Content-Type"), "application/json");
  const std::string id = ids().at(0);
  EXPECT_TRUE(id.starts_with("lm-"));
  EXPECT_EQ(reqs[0].body, R"({"llm_req":{"id":")" + id +
                              R"(","messages":[{"role":"user","text":"写一首诗"},{"role":"assistant","text":"好"}],)"
                              R"("session_id":"relay-1","system":"你是助手"}})");
  EXPECT_TRUE(requests_on_link().empty()) << "nothing on the link when the bypass took it";
  EXPECT_EQ(log_lines("HTTP 旁路 " + id), (std::vector<std::string>{"llm_req 已走 HTTP 旁路 " + id + "（2 条消息）"}));
  EXPECT_EQ(log_lines("llm " + id + " 收"), (std::vector<std::string>{"llm " + id + " 收 llm_done"}));
  EXPECT_EQ(log_lines("llm 轮耗时 relay-1 " + id).size(), 1u);
  EXPECT_EQ(mailbox_count(), 0u);
}

TEST_F(CloudRoundTest, RefusedBypassWhileTheLinkIsDownGoesOnTheLinkOnceItIsUp) {
  relay_answers({}, 503);
  // The fake link: reads the uplink and answers through the router.
  auto link = asio::co_spawn(
      io_.io(),
      [this]() -> asio::awaitable<std::string> {
        std::optional<std::string> text = co_await uplink_->next();
        if (!text) co_return std::string();
        const Json f = Json::parse(*text);
        const std::string id = f["llm_req"]["id"];
        route_llm_frame(frame("llm_delta", {{"id", id}, {"text", "经链路回来的回答"}}));
        route_llm_frame(frame("llm_done", {{"id", id}, {"text", "经链路回来的回答"}, {"tokens", 5}}));
        co_return *text;
      },
      asio::use_future);
  std::thread up([this] {
    relay_.wait_for_requests(1, std::chrono::seconds(10));
    publish_link_state(true);
  });
  LlmTurnResult r = turn(request("relay-2"));
  up.join();
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "经链路回来的回答");
  EXPECT_EQ(r.reply.tokens, 5u);
  ASSERT_EQ(link.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(link.get(), relay_.requests().at(0).body) << "one text is both the HTTP body and the link frame";
  EXPECT_EQ(log_lines("旁路被拒"), (std::vector<std::string>{"llm_req HTTP 旁路被拒（HTTP 503 Service Unavailable），回退 WS 上行"}));
  EXPECT_EQ(log_lines("llm_req 已发 lm-").size(), 1u);
}

// A link lost while the bypass is in flight fails the waiting entry, but the
// request has not left by any path: once it goes on the new link, the answer
// to it is the turn's answer, not a flap and a second request.
TEST_F(CloudRoundTest, LinkLostBeforeTheRequestLeftIsNoFlapOfIt) {
  relay_.on("/node/llm", [](const net::ServerRequest&) {
    fail_pending_mailboxes("云端通道闪断，重连后自动重试");  // a failed link cycle meanwhile
    return FakeReply{503};
  });
  std::atomic<int> on_link{0};
  auto link = asio::co_spawn(
      io_.io(),
      [this, &on_link]() -> asio::awaitable<void> {
        while (std::optional<std::string> text = co_await uplink_->next()) {
          ++on_link;
          const std::string id = Json::parse(*text)["llm_req"]["id"];
          route_llm_frame(frame("llm_done", {{"id", id}, {"text", "新链路上的回答"}, {"tokens", 3}}));
        }
      },
      asio::use_future);
  std::thread up([this] {
    relay_.wait_for_requests(1, std::chrono::seconds(10));
    publish_link_state(true);
  });
  LlmTurnResult r = turn(request("relay-lost"));
  up.join();
  uplink_->close();
  ASSERT_EQ(link.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "新链路上的回答");
  EXPECT_EQ(on_link.load(), 1) << "the model was asked once";
  EXPECT_EQ(relay_.requests().size(), 1u);
  EXPECT_TRUE(log_lines("llm 通道闪断").empty());
  EXPECT_TRUE(log_lines("没有等信箱").empty());
  EXPECT_EQ(mailbox_count(), 0u);
}

TEST_F(CloudRoundTest, LinkThatStaysDownEndsTheRoundWithoutQueuingAFrame) {
  struct Case {
    const char* name;
    std::string base_url;
    std::string log;
  };
  FakeOrigin refusing;
  refusing.on("/node/llm", [](const net::ServerRequest&) { return FakeReply{404}; });
  const Case cases[] = {
      {"refused", refusing.url(), "llm_req HTTP 旁路被拒（HTTP 404 Not Found），回退 WS 上行"},
      {"unreachable", "http://127.0.0.1:1", "llm_req HTTP 旁路不通（"},
  };
  LlmTimings t = testing::fast_timings();
  t.link_wait = std::chrono::milliseconds(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_ = config_for(c.base_url);
    Result<LlmReply> r = round(std::string("down-") + c.name, t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "云端通道已断");
    EXPECT_EQ(log_lines(c.log).size(), 1u);
    EXPECT_EQ(mailbox_count(), 0u);
  }
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(log_lines("llm_req 已发").empty());

  publish_link_state(true);
  uplink_->close();
  config_ = config_for("http://127.0.0.1:1");
  Result<LlmReply> closed = round("down-closed", t);
  EXPECT_EQ(closed.error(), "云端通道已断") << "a closed uplink";
  EXPECT_EQ(mailbox_count(), 0u);
}

TEST_F(CloudRoundTest, FinalFramesAndTimeouts) {
  struct Case {
    const char* name;
    std::vector<Json> frames;  // "ID" is replaced by the request id
    bool ok;
    std::string error;
    LlmReply reply;
    std::vector<std::string> trail;
  };
  const Case cases[] = {
      {"err without error", {frame("llm_err", {{"id", "ID"}})}, false, "LLM 调用失败", {}, {}},
      {"err with empty error", {frame("llm_err", {{"id", "ID"}, {"error", ""}})}, false, "", {}, {}},
      {"err drops pending text",
       {frame("llm_delta", {{"id", "ID"}, {"text", "abc"}}), frame("llm_err", {{"id", "ID"}, {"error", "坏了"}})},
       false,
       "坏了",
       {},
       {}},
      {"done with odd members",
       {frame("llm_delta", {{"id", "ID"}, {"text", "abc"}}),
        frame("llm_done", {{"id", "ID"}, {"tokens", -1}, {"cached_tokens", 1.5}, {"budget_exhausted", "true"}})},
       true,
       "",
       {"", 0, false, 0},
       {"abc"}},
      {"done exhausted",
       {frame("llm_done", {{"id", "ID"}, {"text", "t"}, {"tokens", 9}, {"budget_exhausted", true}})},
       true,
       "",
       {"t", 9, true, 0},
       {}},
      {"silent relay", {}, false, "LLM 回话超时（中继零受理/零心跳/零增量超 0s）", {}, {}},
      {"keepalives only", {frame("llm_accepted", {{"id", "ID"}}), frame("llm_keepalive", {{"id", "ID"}})}, false,
       "LLM 回话超时（中继零受理/零心跳/零增量超 0s）", {}, {}},
      {"stalls mid-stream", {frame("llm_delta", {{"id", "ID"}, {"text", "x"}})}, false, "LLM 回话超时（流中增量超 0s）", {},
       {}},
  };
  LlmTimings t = testing::fast_timings();
  t.relay_first_frame = std::chrono::milliseconds(60);
  t.relay_next_frame = std::chrono::milliseconds(40);
  const Case* current = nullptr;
  relay_answers([&current](int, const std::string& id) {
    std::vector<Json> out;
    for (Json f : current->frames) {
      f.begin()->at("id") = id;
      out.push_back(std::move(f));
    }
    return out;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    const std::string sid = std::string("final-") + c.name;
    Result<LlmReply> r = round(sid, t);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r->text : r.error());
    if (c.ok) {
      EXPECT_EQ(r->text, c.reply.text);
      EXPECT_EQ(r->tokens, c.reply.tokens);
      EXPECT_EQ(r->cached_tokens, c.reply.cached_tokens);
      EXPECT_EQ(r->budget_exhausted, c.reply.budget_exhausted);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(delta_trail(sid), c.trail);
    EXPECT_EQ(mailbox_count(), 0u);
  }
  EXPECT_EQ(log_lines("llm 轮失败 final-err without error lm-").size(), 1u);
}

TEST_F(CloudRoundTest, FlapMidStreamResendsWithTheResetFirst) {
  relay_answers([](int n, const std::string& id) {
    if (n == 1) {
      route_llm_frame(frame("llm_delta", {{"id", id}, {"text", "这是第一把已经流出去的半句回答……"}}));
      fail_pending_mailboxes("云端通道闪断，重连后自动重试");  // the link drops mid-stream
      return std::vector<Json>{};
    }
    return std::vector<Json>{frame("llm_delta", {{"id", id}, {"text", "完整的回答"}}),
                             frame("llm_done", {{"id", id}, {"text", "完整的回答"}})};
  });
  LlmTurnResult r = turn(request("flap-1"));
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "完整的回答");
  EXPECT_EQ(delta_trail("flap-1"), (std::vector<std::string>{"这是第一把已经流出去的半句回答……", "<reset>", "完整的回答"}));
  EXPECT_EQ(log_lines("llm 通道闪断"), (std::vector<std::string>{"llm 通道闪断（第 1 次），等重连自动换把重发"}));
  EXPECT_TRUE(log_lines("llm 第").empty()) << "a flap repeats attempt 1, which has no attempt line";
  const auto got = ids();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0], got[1]) << "each send has its own id";
}

TEST_F(CloudRoundTest, ThreeRelayErrorsThenSuccess) {
  relay_answers([](int n, const std::string& id) {
    if (n <= 3) return std::vector<Json>{frame("llm_err", {{"id", id}, {"error", "上游忙 " + std::to_string(n)}})};
    return std::vector<Json>{frame("llm_done", {{"id", id}, {"text", "第四把成了"}, {"tokens", 4}})};
  });
  LlmTimings t = testing::fast_timings();
  t.retry_pause_unit = std::chrono::milliseconds(30);
  LlmTurnResult r = turn(request("errs-1"), t);
  ASSERT_EQ(r.kind, Kind::Reply) << r.error;
  EXPECT_EQ(r.reply.text, "第四把成了");
  EXPECT_EQ(delta_trail("errs-1"), (std::vector<std::string>{"<reset>", "<reset>", "<reset>"}));
  EXPECT_EQ(log_lines("llm 第"), (std::vector<std::string>{"llm 第 2 次尝试（上一把失败: 上游忙 1）",
                                                           "llm 第 3 次尝试（上一把失败: 上游忙 2）",
                                                           "llm 第 4 次尝试（上一把失败: 上游忙 3）"}));
  const auto reqs = relay_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(reqs[i].at - reqs[i - 1].at, t.retry_pause_unit * i) << "the pause grows with the attempt";
  }
}

TEST_F(CloudRoundTest, BudgetExceededEndsTheTurnWithItsText) {
  relay_answers([](int, const std::string& id) {
    return std::vector<Json>{frame("llm_err", {{"id", id}, {"error", "budget_exceeded: 本月额度已用完"}})};
  });
  LlmTurnResult r = turn(request("budget-1"));
  EXPECT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(r.error, "budget_exceeded: 本月额度已用完");
  EXPECT_EQ(posts_.load(), 1);
  EXPECT_TRUE(delta_trail("budget-1").empty());
}

TEST_F(CloudRoundTest, StopWhileWaitingForTheRelayEndsTheTurnAtOnce) {
  relay_answers([](int, const std::string& id) { return std::vector<Json>{frame("llm_accepted", {{"id", id}})}; });
  auto stop = std::make_shared<StopSignal>(io_.io().get_executor());
  std::thread stopper([&] {
    relay_.wait_for_requests(1, std::chrono::seconds(10));
    stop->request();
  });
  LlmTimings t = testing::fast_timings();
  t.relay_first_frame = std::chrono::hours(1);
  LlmTurnResult r = turn(request("stop-1", stop), t);
  stopper.join();
  EXPECT_EQ(r.kind, Kind::Stopped);
  EXPECT_TRUE(delta_trail("stop-1").empty());
  EXPECT_EQ(mailbox_count(), 1u) << "an abandoned round leaves its entry to its final reply or the next link loss";
  fail_pending_mailboxes("云端通道闪断，重连后自动重试");
}

}  // namespace
}  // namespace pellix::node::agent
