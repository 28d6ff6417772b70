#include "src/node/agent/session_registry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "src/node/agent/brain_choice.hpp"
#include "src/node/agent/session_events.hpp"
#include "tests/node/agent/node_log_dir.hpp"

namespace pellix::node::agent {
namespace {

namespace asio = boost::asio;

// Runs the io_context until the coroutine (and whatever it left) is done.
template <class T>
T run_co(asio::io_context& io, asio::awaitable<T> work) {
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(work)); },
                 [](std::exception_ptr ep) { if (ep) std::rethrow_exception(ep); });
  io.restart();
  io.run();
  return std::move(*out);
}

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_session_tables_for_test(); }
  asio::io_context io_;
  RunningSessionPtr session_ = std::make_shared<RunningSession>(io_.get_executor(), std::nullopt);
};

TEST_F(WaitTest, QueuedMessagesComeOutOldestFirst) {
  session_->deliver(Json{{"text", "a"}});
  session_->deliver(Json{{"text", "b"}});
  EXPECT_EQ(run_co(io_, wait_user_input(session_)), std::optional<Json>(Json{{"text", "a"}}));
  io_.restart();
  EXPECT_EQ(run_co(io_, wait_user_input(session_)), std::optional<Json>(Json{{"text", "b"}}));
}

TEST_F(WaitTest, LeftoverWakeUpWaitsAgainAndAStopEndsTheWait) {
  // The loop took the message itself; its ring is still stored.
  session_->deliver(Json{{"text", "taken"}});
  EXPECT_EQ(session_->take_inbox().size(), 1u);
  asio::steady_timer later(io_, std::chrono::milliseconds(20));
  later.async_wait([this](boost::system::error_code) { session_->stop->request(); });
  EXPECT_EQ(run_co(io_, wait_user_input(session_)), std::nullopt);
  EXPECT_TRUE(session_->inbox.empty());
}

TEST_F(WaitTest, StopGivenBeforeTheWaitEndsItAtOnce) {
  session_->stop->request();
  session_->stop->request();  // a second stop changes nothing
  EXPECT_EQ(run_co(io_, wait_user_input(session_)), std::nullopt);
  io_.restart();
  run_co(io_, [](std::shared_ptr<StopSignal> s) -> asio::awaitable<bool> {
    co_await stop_requested(s);
    co_return true;
  }(session_->stop));
}

TEST_F(WaitTest, MessageArrivingDuringTheWaitIsReturned) {
  asio::post(io_, [this] { session_->deliver(Json{{"text", "late"}}); });
  EXPECT_EQ(run_co(io_, wait_user_input(session_)), std::optional<Json>(Json{{"text", "late"}}));
}

TEST(Registry, RemovalTakesOnlyTheGivenRun) {
  reset_session_tables_for_test();
  asio::io_context io;
  auto a = std::make_shared<RunningSession>(io.get_executor(), std::nullopt);
  auto b = std::make_shared<RunningSession>(io.get_executor(), std::nullopt);
  EXPECT_TRUE(list_running_sessions().empty());
  register_session("s", a);
  register_session("s", b);
  unregister_session("s", a);
  EXPECT_EQ(find_session("s"), b);
  EXPECT_TRUE(stop_registered("s"));
  EXPECT_TRUE(b->stop->stopped.load());
  EXPECT_FALSE(a->stop->stopped.load());
  unregister_session("s", b);
  EXPECT_TRUE(list_running_sessions().empty());
  EXPECT_FALSE(stop_registered("s"));
}

TEST(ParkedTables, LatestBrainWinsAndInputsQueue) {
  reset_session_tables_for_test();
  park_brain("x", BrainSpec{"p", "u", "m"});
  park_brain("x", std::nullopt);
  const auto brain = take_parked_brain("x");
  ASSERT_TRUE(brain.has_value());
  EXPECT_FALSE(brain->has_value());
  EXPECT_FALSE(take_parked_brain("x").has_value());
  park_input("x", Json(1));
  park_input("x", Json(2));
  EXPECT_EQ(take_parked_inputs("x"), (std::vector<Json>{Json(1), Json(2)}));
  EXPECT_TRUE(take_parked_inputs("x").empty());
}

TEST(ReadBrainSpec, Cases) {
  (void)testing::log_dir();
  const Json full{{"provider_id", " p "}, {"base_url", " http://h/ "}, {"model_id", "m"},
                  {"provider_type", "anthropic"}, {"concurrency", 80}, {"thinking", "on"}};
  struct Case {
    const char* name;
    Json payload;
    std::optional<BrainSpec> spec;
  };
  auto with = [&](Json service) { return Json{{"brain", {{"source", "local"}, {"service", std::move(service)}}}}; };
  Json svc = full;
  const Case cases[] = {
      {"no brain", Json::object(), std::nullopt},
      {"cloud source", Json{{"brain", {{"source", "cloud"}, {"service", full}}}}, std::nullopt},
      {"no service", Json{{"brain", {{"source", "local"}}}}, std::nullopt},
      {"full", with(full), BrainSpec{"p", "http://h/", "m", "anthropic", 50, true}},
      {"no model", with(Json{{"base_url", "u"}}), std::nullopt},
      {"blank url", with(Json{{"base_url", "  "}, {"model_id", "m"}}), std::nullopt},
      {"concurrency 0", with(Json{{"base_url", "u"}, {"model_id", "m"}, {"concurrency", 0}}), BrainSpec{"", "u", "m", "", 5, false}},
      {"concurrency -3", with(Json{{"base_url", "u"}, {"model_id", "m"}, {"concurrency", -3}}), BrainSpec{"", "u", "m", "", 5, false}},
      {"concurrency 2.5", with(Json{{"base_url", "u"}, {"model_id", "m"}, {"concurrency", 2.5}}), BrainSpec{"", "u", "m", "", 5, false}},
      {"concurrency 7", with(Json{{"base_url", "u"}, {"model_id", "m"}, {"concurrency", 7}, {"thinking", true}}), BrainSpec{"", "u", "m", "", 7, false}},
      {"not an object", Json("x"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_brain_spec(c.payload), c.spec);
  }
  EXPECT_EQ(describe_brain(std::nullopt), "云端模型");
  EXPECT_EQ(describe_brain(BrainSpec{"p", "u", "m"}), "p@m");
}

TEST(SessionEvents, OneEventPerFrameInByteOrder) {
  EXPECT_EQ(session_event_frame("s1", "task_note", "n", Json{{"b", 1}, {"a", 2}}),
            R"({"session_event":{"events":[{"data":{"a":2,"b":1},"kind":"task_note","text":"n"}],"session_id":"s1"}})");
  send_session_event(FrameSender(), "s1", "task_note", "", Json());  // no queue: dropped quietly
}

TEST(ProgressBeat, QuietSessionGetsBeatsWithItsLastProgressUntilStopped) {
  EXPECT_EQ(beat_object(612, Json{{"todo_done", 1}, {"quiet_secs", 3}}),
            (Json{{"beat", "still"}, {"quiet_secs", 3}, {"todo_done", 1}}));
  EXPECT_EQ(beat_object(600, Json::array()), (Json{{"beat", "still"}, {"quiet_secs", 600}}));

  asio::io_context io;
  auto q = FrameQueue::create(io.get_executor());
  auto stop = std::make_shared<StopSignal>(io.get_executor());
  auto activity = std::make_shared<SessionActivity>();
  activity->set_progress(Json{{"actions", 2}});
  const int before = live_progress_beats();
  auto beat = ProgressBeat::start(io.get_executor(), "s1", stop, activity, FrameSender(q),
                                  BeatTimings{std::chrono::milliseconds(5), std::chrono::milliseconds(30)});
  std::optional<std::string> frame;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    frame = co_await q->next();
    beat->stop();
  }, asio::detached);
  io.run();  // ends once the beat has ended
  ASSERT_TRUE(frame.has_value());
  const Json data = parse_json(*frame).value()["session_event"]["events"][0]["data"];
  EXPECT_EQ(data["beat"], "still");
  EXPECT_EQ(data["actions"], 2);
  EXPECT_GE(data["quiet_secs"].get<std::uint64_t>(), 600u);
  EXPECT_EQ(live_progress_beats(), before);
}

TEST(ProgressBeat, EndsAfterTheStopFlagWithoutSendingMore) {
  asio::io_context io;
  auto q = FrameQueue::create(io.get_executor());
  auto stop = std::make_shared<StopSignal>(io.get_executor());
  stop->request();
  auto beat = ProgressBeat::start(io.get_executor(), "s1", stop, std::make_shared<SessionActivity>(), FrameSender(q),
                                  BeatTimings{std::chrono::milliseconds(5), std::chrono::milliseconds(0)});
  io.run();
  EXPECT_FALSE(q->has_frames());
}

}  // namespace
}  // namespace pellix::node::agent
