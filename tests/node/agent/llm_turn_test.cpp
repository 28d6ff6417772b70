/*
 * Checks what surrounds a model round: the retry policy, the per-service queue for local models,
 * and the reaction to a stop. Each test builds a turn with make_run_llm_turn and replaces the
 * rounds with stubs, so no model is contacted. A request without a brain goes to the cloud round
 * and one with a brain goes to the local round. The policy tests feed the turn a script of errors
 * and compare the rounds run, the deltas sent and the log lines. The queue tests hold each local
 * round at a gate, so the test thread decides when a permit is returned. The queue table outlives
 * a single turn, so both fixtures reset it in SetUp.
 */
#include "src/node/agent/llm_turn.hpp"

#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "tests/node/agent/llm_fixture.hpp"

namespace pellix::node::agent {
namespace {

namespace asio = boost::asio;
using testing::LlmFixture;
using Kind = LlmTurnResult::Kind;

// The turn's retry policy against scripted rounds.
class TurnPolicyTest : public LlmFixture {
 protected:
  struct Step {
    std::string error;      // empty: reply "ok"
    std::string forwarded;  // text the round sends as a task_delta first
  };

  void SetUp() override {
    LlmFixture::SetUp();
    reset_local_queue_for_test();
  }

  // Runs one whole turn against a script in which each round takes the next step. The deque is
  // shared because the round lambda is copied into both the cloud and the local slot, and all
  // copies must consume the same script.
  LlmTurnResult turn(std::deque<Step> script, std::optional<BrainSpec> brain = std::nullopt) {
    auto steps = std::make_shared<std::deque<Step>>(std::move(script));
    LlmTurnDeps deps;
    deps.timings = testing::fast_timings();
    auto round = [this, steps](RoundArgs args) -> asio::awaitable<Result<LlmReply>> {
      ++rounds_;
      // A used-up script yields an empty step, which is a successful reply. A turn that runs too
      // many rounds therefore still ends, and shows up as a wrong value in rounds_.
      Step s = steps->empty() ? Step{} : steps->front();
      if (!steps->empty()) steps->pop_front();
      // Uses the real forwarder, so the turn sees the same notes about shown text as in a real
      // round. The flush pushes the text out whatever its length, which makes it certain that
      // something was shown before the error.
      if (!s.forwarded.empty()) {
        DeltaForwarder fwd(args.sink, args.session_id, args.timings.forward_gap, args.notes);
        fwd.add(s.forwarded, std::chrono::steady_clock::now());
        fwd.flush(std::chrono::steady_clock::now());
      }
      if (!s.error.empty()) co_return fail(s.error);
      co_return LlmReply{"ok", 3, false, 1};
    };
    deps.cloud_round = [round](RoundArgs a, std::shared_ptr<ConfigStore>) { return round(std::move(a)); };
    deps.local_round = [round](RoundArgs a, BrainSpec, std::shared_ptr<platform::CredentialStore>) {
      return round(std::move(a));
    };
    auto run_turn = make_run_llm_turn(std::move(deps));
    LlmTurnRequest req{FrameSender(uplink_), sid_, "sys", {Json{{"role", "user"}, {"text", "hi"}}}, nullptr,
                       std::move(brain), std::make_shared<StopSignal>(io_.io().get_executor())};
    return run(run_turn(std::move(req)));
  }

  // The fixture's address makes a session id for tests that set none. Outcomes replaces it for
  // each case, so that a case's delta trail holds just its own events.
  std::string sid_ = "turn-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  int rounds_ = 0;
};

// A plain failure uses up one of four attempts, and each new attempt is preceded by a reset delta
// and a log line. A flap repeats the same attempt without using it up, until the eighth flap ends
// the turn. An exhausted budget or a lost link ends the turn at once, except that on attempt 4 the
// budget error is wrapped in the four-failures text.
TEST_F(TurnPolicyTest, Outcomes) {
  // A round reports its failure as a plain string, so this text is all that tells the turn that
  // the link flapped. It has to match what the turn looks for, character by character.
  const std::string flap = "云端通道闪断，重连后自动重试";
  struct Case {
    const char* name;
    std::deque<Step> script;
    Kind kind;
    std::string error;
    int rounds;
    std::vector<std::string> trail;
    std::vector<std::string> attempt_logs;
  };
  // Take the flap on attempt 3: e1 and e2 use up attempts 1 and 2, the flap hits attempt 3, and
  // attempt 3 then runs again and succeeds. That makes 4 rounds and 3 resets. The third log line
  // again says attempt 3 and still quotes e2, because a flap does not replace the last failure.
  const Case cases[] = {
      {"first attempt succeeds", {{}}, Kind::Reply, "", 1, {}, {}},
      {"three plain failures, then a reply",
       {{"e1"}, {"e2"}, {"e3"}, {}},
       Kind::Reply,
       "",
       4,
       {"<reset>", "<reset>", "<reset>"},
       {"llm 第 2 次尝试（上一把失败: e1）", "llm 第 3 次尝试（上一把失败: e2）", "llm 第 4 次尝试（上一把失败: e3）"}},
      {"four failures",
       {{"e1"}, {"e2"}, {"e3"}, {"e4"}},
       Kind::Failed,
       "模型连试 4 把都失败，最后一错：e4",
       4,
       {"<reset>", "<reset>", "<reset>"},
       {"llm 第 2 次尝试（上一把失败: e1）", "llm 第 3 次尝试（上一把失败: e2）", "llm 第 4 次尝试（上一把失败: e3）"}},
      {"budget on attempt 1", {{"relay: budget_exceeded"}}, Kind::Failed, "relay: budget_exceeded", 1, {}, {}},
      {"budget on attempt 4: the attempt-4 rule comes first",
       {{"e1"}, {"e2"}, {"e3"}, {"budget_exceeded"}},
       Kind::Failed,
       "模型连试 4 把都失败，最后一错：budget_exceeded",
       4,
       {"<reset>", "<reset>", "<reset>"},
       {"llm 第 2 次尝试（上一把失败: e1）", "llm 第 3 次尝试（上一把失败: e2）", "llm 第 4 次尝试（上一把失败: e3）"}},
      {"link gone on attempt 2", {{"e1"}, {"云端通道已断"}}, Kind::Failed, "云端通道已断", 2, {"<reset>"},
       {"llm 第 2 次尝试（上一把失败: e1）"}},
      {"flap on attempt 1 with nothing shown: resent at once", {{flap}, {}}, Kind::Reply, "", 2, {}, {}},
      {"flap on attempt 1 after text went out: reset first",
       {{flap, "半句回答已经发出去了，要清掉"}, {}},
       Kind::Reply,
       "",
       2,
       {"半句回答已经发出去了，要清掉", "<reset>"},
       {}},
      {"flap on attempt 3 repeats attempt 3 in full",
       {{"e1"}, {"e2"}, {flap}, {}},
       Kind::Reply,
       "",
       4,
       {"<reset>", "<reset>", "<reset>"},
       {"llm 第 2 次尝试（上一把失败: e1）", "llm 第 3 次尝试（上一把失败: e2）", "llm 第 3 次尝试（上一把失败: e2）"}},
      {"eight flaps",
       {{flap}, {flap}, {flap}, {flap}, {flap}, {flap}, {flap}, {flap}, {}},
       Kind::Failed,
       "通道反复闪断（8 次），这次任务先收场：" + flap,
       8,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sid_ = std::string("policy-") + c.name;
    rounds_ = 0;
    // Log lines pile up over the cases, so each case compares just the lines added after this
    // count.
    const std::size_t logs_before = log_lines("llm 第").size();
    LlmTurnResult r = turn(c.script);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.error, c.error);
    if (c.kind == Kind::Reply) EXPECT_EQ(r.reply.text, "ok");
    EXPECT_EQ(rounds_, c.rounds);
    EXPECT_EQ(delta_trail(sid_), c.trail);
    auto logs = log_lines("llm 第");
    EXPECT_EQ(std::vector<std::string>(logs.begin() + logs_before, logs.end()), c.attempt_logs);
  }
  // These counts cover the whole table. The eight-flap case is the one that gets as far as a
  // seventh flap, hence exactly one such line; the other flap cases stop after their first.
  EXPECT_EQ(log_lines("llm 通道闪断（第 8 次）").size(), 0u) << "the eighth flap ends the turn without its line";
  EXPECT_EQ(log_lines("llm 通道闪断（第 7 次），等重连自动换把重发").size(), 1u);
}

// A local round that runs until the test lets it end.
class LocalQueueTest : public LlmFixture {
 protected:
  void SetUp() override {
    LlmFixture::SetUp();
    reset_local_queue_for_test();
    LlmTurnDeps deps;
    deps.timings = testing::fast_timings();
    // The gate is stored under the lock before the notify, so once wait_started() returns,
    // finish() is sure to find it. The lock's scope closes before the co_await: a mutex held while
    // the round is suspended would block finish() and the round could not end.
    deps.local_round = [this](RoundArgs args, BrainSpec, std::shared_ptr<platform::CredentialStore>)
        -> asio::awaitable<Result<LlmReply>> {
      auto bell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
      {
        std::lock_guard lk(mu_);
        started_.push_back(args.session_id);
        gates_[args.session_id] = bell;
      }
      started_cv_.notify_all();
      co_await bell->wait();
      co_return LlmReply{"done " + args.session_id, 1, false, 0};
    };
    run_turn_ = make_run_llm_turn(std::move(deps));
  }

  // Starts a turn on the io context and returns at once, so a test can have several turns in
  // flight. Without a stop signal from the caller the turn gets a private one that nobody
  // requests.
  std::future<LlmTurnResult> start(const std::string& sid, BrainSpec brain, std::shared_ptr<StopSignal> stop = nullptr) {
    if (!stop) stop = std::make_shared<StopSignal>(io_.io().get_executor());
    LlmTurnRequest req{FrameSender(uplink_), sid, "sys", {}, nullptr, std::move(brain), std::move(stop)};
    return asio::co_spawn(io_.io(), run_turn_(std::move(req)), asio::use_future);
  }
  // Counts the rounds started since the test began, not those running now. Finished rounds stay in
  // started_, so a test must add them to the number it waits for.
  bool wait_started(std::size_t n) {
    std::unique_lock lk(mu_);
    return started_cv_.wait_for(lk, std::chrono::seconds(10), [&] { return started_.size() >= n; });
  }
  // Ends the held round of one session. The session must have started already, since at() throws
  // for an unknown id. The bell is copied out so that it rings without the lock.
  void finish(const std::string& sid) {
    std::shared_ptr<Doorbell> bell;
    {
      std::lock_guard lk(mu_);
      bell = gates_.at(sid);
    }
    bell->ring();
  }
  std::vector<std::string> started() {
    std::lock_guard lk(mu_);
    return started_;
  }
  // Waits until the queue shows someone waiting for the key.
  bool wait_queued(const std::string& key, std::uint32_t n) {
    return log_wait([&] {
      auto v = local_queue_view(key);
      return v && v->waiting >= n;
    });
  }
  // Checks the condition before each read, so it takes no more messages than needed. Every message
  // read is gone from the uplink, so it is kept in pending_ for later checks. Ten seconds without
  // a message counts as failure.
  bool log_wait(const std::function<bool()>& pred) {
    // The queue is observed through the task_message the waiter sends before it waits.
    for (;;) {
      if (pred()) return true;
      auto f = asio::co_spawn(io_.io(), uplink_->next(), asio::use_future);
      if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
      if (auto text = f.get()) pending_.push_back(*text);
    }
  }

  // The base URL has spaces around it on purpose: the service key must come out trimmed, or two
  // spellings of one address would get separate queues. Nothing connects to this address, because
  // the round is a stub.
  static BrainSpec spec(std::uint32_t concurrency) {
    BrainSpec b;
    b.provider_id = "p1";
    b.base_url = "  http://127.0.0.1:9/v1 ";
    b.model_id = "qwen-local";
    b.concurrency = concurrency;
    return b;
  }

  std::function<asio::awaitable<LlmTurnResult>(LlmTurnRequest)> run_turn_;
  // Guards started_ and gates_, which the io context's coroutines and the test thread both use.
  // pending_ needs no lock, as it is touched just from the test thread.
  std::mutex mu_;
  std::condition_variable started_cv_;
  std::vector<std::string> started_;
  std::map<std::string, std::shared_ptr<Doorbell>> gates_;
  std::vector<std::string> pending_;
};

TEST_F(LocalQueueTest, SecondSessionQueuesUntilTheFirstRoundEnds) {
  const std::string key = local_service_key(spec(1));
  EXPECT_EQ(key, "p1|http://127.0.0.1:9/v1");
  auto first = start("q-a", spec(1));
  ASSERT_TRUE(wait_started(1));
  auto second = start("q-b", spec(1));
  ASSERT_TRUE(wait_queued(key, 1));
  // The queued turn has sent its notice but has not entered its round. The single permit is still
  // with q-a, as the view below confirms with 1 in use and 0 free.
  EXPECT_EQ(started(), (std::vector<std::string>{"q-a"}));
  EXPECT_EQ(log_lines("本地线并发满"),
            (std::vector<std::string>{"任务对话 q-b 本地线并发满（qwen-local 并发 1），排队等空位"}));
  const auto view = local_queue_view(key);
  EXPECT_EQ(view->in_use, 1u);
  EXPECT_EQ(view->free_permits, 0u);

  finish("q-a");
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get().reply.text, "done q-a");
  ASSERT_TRUE(wait_started(2));
  finish("q-b");
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get().reply.text, "done q-b");

  // wait_queued() took the notice off the uplink, so it is handed back to the fixture's list
  // before events() looks for it.
  for (const auto& t : pending_) taken_.push_back(Json::parse(t));
  const auto ev = events("q-b");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (Json{{"data", {{"kind", "queue"}}}, {"kind", "task_message"}, {"text", "qwen-local 并发已满，排队等空位…"}}));
  EXPECT_EQ(local_queue_view(key)->in_use, 0u);
  EXPECT_EQ(local_queue_view(key)->free_permits, 1u);
}

// The entry for a service keeps the concurrency it was made with while a turn uses it. The request
// for 3 therefore still queues behind 1 permit, and the larger number counts once both turns are
// over.
TEST_F(LocalQueueTest, NewConcurrencyTakesEffectOnlyWhenTheServiceIsIdle) {
  const std::string key = local_service_key(spec(1));
  auto first = start("c-a", spec(1));
  ASSERT_TRUE(wait_started(1));
  auto second = start("c-b", spec(3));  // the running turn keeps the 1-permit entry
  ASSERT_TRUE(wait_queued(key, 1));
  EXPECT_EQ(local_queue_view(key)->concurrency, 1u);
  finish("c-a");
  ASSERT_TRUE(wait_started(2));
  finish("c-b");
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Both turns must have ended before the third starts. If one were still using the entry, the old
  // limit of 1 would stay and c-d would queue instead of running.
  first.wait();

  auto third = start("c-c", spec(3));
  auto fourth = start("c-d", spec(3));
  // Four starts in total: c-a and c-b from before, plus c-c and c-d. Neither of the last two has
  // been released, so both must be inside their rounds at the same time.
  ASSERT_TRUE(wait_started(4)) << "a fresh 3-permit entry lets both run";
  EXPECT_EQ(local_queue_view(key)->concurrency, 3u);
  EXPECT_EQ(local_queue_view(key)->in_use, 2u);
  finish("c-c");
  finish("c-d");
  third.wait();
  fourth.wait();
  EXPECT_EQ(local_queue_view(key)->in_use, 0u);
}

TEST_F(LocalQueueTest, StopWhileQueuedOrRunningGivesThePermitBack) {
  const std::string key = local_service_key(spec(1));
  auto stop_a = std::make_shared<StopSignal>(io_.io().get_executor());
  auto stop_b = std::make_shared<StopSignal>(io_.io().get_executor());
  auto first = start("s-a", spec(1), stop_a);
  ASSERT_TRUE(wait_started(1));
  auto second = start("s-b", spec(1), stop_b);
  ASSERT_TRUE(wait_queued(key, 1));

  // The queued turn is stopped first, while s-a still holds the permit. In this order the view can
  // show that leaving the queue gives back nothing: waiting drops to 0 and in_use stays 1.
  stop_b->request();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get().kind, Kind::Stopped);
  EXPECT_EQ(local_queue_view(key)->waiting, 0u);
  EXPECT_EQ(local_queue_view(key)->in_use, 1u) << "the queued turn never held a permit";

  stop_a->request();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get().kind, Kind::Stopped);
  EXPECT_EQ(local_queue_view(key)->in_use, 0u);
  EXPECT_EQ(local_queue_view(key)->free_permits, 1u);

  auto third = start("s-c", spec(1));
  // The second start is s-c, because s-b was stopped in the queue and never reached its round.
  ASSERT_TRUE(wait_started(2)) << "the slot is free again";
  finish("s-c");
  third.wait();
}

TEST_F(TurnPolicyTest, StopDuringThePauseEndsTheTurnAtOnce) {
  LlmTurnDeps deps;
  deps.timings = testing::fast_timings();
  // With a pause of an hour the test can finish only if the stop wakes the turn. A turn that slept
  // through the pause and checked afterwards would hang here.
  deps.timings.retry_pause_unit = std::chrono::hours(1);
  auto stop = std::make_shared<StopSignal>(io_.io().get_executor());
  deps.cloud_round = [stop](RoundArgs, std::shared_ptr<ConfigStore>) -> asio::awaitable<Result<LlmReply>> {
    stop->request();  // lands while the turn pauses before attempt 2
    co_return fail("e1");
  };
  auto run_turn = make_run_llm_turn(std::move(deps));
  LlmTurnRequest req{FrameSender(uplink_), "pause-stop", "sys", {}, nullptr, std::nullopt, stop};
  EXPECT_EQ(run(run_turn(std::move(req))).kind, Kind::Stopped);

  // The same signal is used again without a new request, so it has to stay set. The result must be
  // Stopped for a turn that begins with the stop already given.
  LlmTurnRequest again{FrameSender(uplink_), "pause-stop", "sys", {}, nullptr, std::nullopt, stop};
  EXPECT_EQ(run(run_turn(std::move(again))).kind, Kind::Stopped) << "a stop given before the turn";
}

}  // namespace
}  // namespace pellix::node::agent
