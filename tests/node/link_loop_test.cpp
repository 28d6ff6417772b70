#include "src/node/cloud/link_loop.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"

namespace pellix::node::testing {
namespace {

namespace asio = boost::asio;
using pellix::testing::FakeAgentServer;

TEST(Backoff, DoublesToSixtyAndStays) {
  Backoff b;
  std::vector<int> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(b.next_delay_seconds());
  EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16, 32, 60, 60, 60, 60}));
}

TEST(Backoff, JitterIsTheSubSecondNanosModulo2000) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(reconnect_jitter(epoch + seconds(1700000000) + nanoseconds(123456789)), 789);
  EXPECT_EQ(reconnect_jitter(epoch + nanoseconds(1999)), 1999);
  EXPECT_EQ(reconnect_jitter(epoch + nanoseconds(2000)), 0);
  EXPECT_EQ(reconnect_jitter(epoch - seconds(5)), 0);
}

// Runs the link loop on a runtime of two threads until the test ends.
class LinkLoopTest : public CloudFixture {
 protected:
  void TearDown() override {
    io.stop();
    for (auto& t : threads) t.join();
    CloudFixture::TearDown();
  }
  void start_loop(NodeCtxPtr ctx) {
    asio::co_spawn(io, run_link_loop(std::move(ctx), options), [](std::exception_ptr) {});
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  std::vector<std::string> reconnect_lines() {
    std::vector<std::string> out;
    for (const auto& l : log.node_lines()) {
      if (l.find("s 后重连 ") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  LinkOptions options = scaled_link_options();
  asio::io_context io;
  std::vector<std::thread> threads;
};

TEST_F(LinkLoopTest, ReconnectWaitsGrowAndEachLossIsPublished) {
  std::uint16_t closed_port = 0;
  {
    FakeAgentServer gone;
    closed_port = gone.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(closed_port);
  start_loop(make_node({.base_url = base}));
  ASSERT_TRUE(calls->mailbox_failures.wait_for(7, 20s));
  ASSERT_TRUE(log.wait_for("60s 后重连 " + base));
  const auto lines = reconnect_lines();
  ASSERT_GE(lines.size(), 6u);
  const char* expected[] = {"2", "4", "8", "16", "32", "60"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i], std::string(expected[i]) + "s 后重连 " + base);
  EXPECT_TRUE(log.wait_for_prefix("连接断开: 连不上: "));
  for (bool up : calls->link_states.all()) EXPECT_FALSE(up);
  for (const auto& t : calls->mailbox_failures.all()) EXPECT_EQ(t, "云端通道闪断，重连后自动重试");
}

TEST_F(LinkLoopTest, EmptyBaseUrlFailsEachCycleAtOnce) {
  start_loop(make_node({.base_url = ""}));
  ASSERT_TRUE(calls->mailbox_failures.wait_for(3, 10s));
  EXPECT_TRUE(log.wait_for_prefix("连接断开: 地址不合法: "));
  ASSERT_FALSE(reconnect_lines().empty());
  EXPECT_EQ(reconnect_lines().front(), "2s 后重连 ");
}

class LinkLoopServerTest : public LinkLoopTest {
 protected:
  void SetUp() override {
    LinkLoopTest::SetUp();
    server.set_script([](const std::string& text) {
      return text.starts_with(R"({"auth":)") ? std::vector<std::string>{R"({"ready":true})"}
                                               : std::vector<std::string>{};
    });
    options.timings.heartbeat = 1h;
  }
  // The long-lived uplink sender, as the agent task runner receives it.
  FrameSender uplink_via_task() {
    const std::size_t before = calls->agent_tasks.size();  // counted first: the task may land at once
    server.push(R"({"task":{"id":"x","type":"agent_input"}})");
    EXPECT_TRUE(calls->agent_tasks.wait_for(before + 1, 5s));
    return calls->agent_tasks.all().back().uplink;
  }
  std::vector<std::string> texts_with(std::string_view needle, int connection = 0) {
    std::vector<std::string> out;
    for (const auto& r : server.ws_records()) {
      if (r.dir == pellix::testing::WsRecord::Dir::In && r.kind == pellix::testing::WsRecord::Kind::Text &&
          r.data.find(needle) != std::string::npos && (connection == 0 || r.connection == connection)) {
        out.push_back(r.data);
      }
    }
    return out;
  }

  FakeAgentServer server;
};

TEST_F(LinkLoopServerTest, FramesOfSeveralProducersArriveWholeAndInOrder) {
  start_loop(make_node({.base_url = server.url()}));
  ASSERT_TRUE(calls->link_states.wait_for(1, 5s));
  const FrameSender uplink = uplink_via_task();
  constexpr int kProducers = 3, kEach = 100;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        uplink.send(R"({"session_event":{"p":)" + std::to_string(p) + R"(,"i":)" + std::to_string(i) + "}}");
      }
    });
  }
  for (auto& t : producers) t.join();
  for (int p = 0; p < kProducers; ++p) {
    const std::string last = R"("p":)" + std::to_string(p) + R"(,"i":)" + std::to_string(kEach - 1) + "}";
    ASSERT_TRUE(server.ws_log().wait_until(
        [&](const pellix::testing::WsRecord& r) { return r.data.find(last) != std::string::npos; }, 10s));
  }
  std::vector<int> next(kProducers, 0);
  for (const auto& text : texts_with("session_event")) {
    auto f = parse_json(text);
    ASSERT_TRUE(f.ok()) << text;
    const int p = (*f)["session_event"]["p"];
    EXPECT_EQ((*f)["session_event"]["i"], next[p]++);
  }
  for (int n : next) EXPECT_EQ(n, kEach);
}

TEST_F(LinkLoopServerTest, FramesQueuedWhileDownAreDroppedAndTheLinkComesBack) {
  options.timings.backoff_unit = 300ms;  // a 600 ms wait before the second session
  start_loop(make_node({.base_url = server.url()}));
  ASSERT_TRUE(calls->link_states.wait_for(1, 5s));
  const FrameSender uplink = uplink_via_task();
  server.drop();
  ASSERT_TRUE(calls->link_states.wait_for(2, 5s));
  ASSERT_TRUE(calls->mailbox_failures.wait_for(1, 5s));
  EXPECT_EQ(calls->mailbox_failures.all(), std::vector<std::string>{"云端通道闪断，重连后自动重试"});
  for (int i = 0; i < 5; ++i) uplink.send(R"({"session_event":"lost"})");
  ASSERT_TRUE(calls->link_states.wait_for(3, 10s));
  EXPECT_EQ(calls->link_states.all(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(server.connections(), 2);
  uplink.send(R"({"session_event":"marker"})");
  ASSERT_TRUE(server.ws_log().wait_until(
      [](const pellix::testing::WsRecord& r) { return r.data.find("marker") != std::string::npos; }, 5s));
  EXPECT_TRUE(texts_with("lost").empty());
  EXPECT_TRUE(log.wait_for_prefix("连接断开: "));
  EXPECT_TRUE(log.wait_for("2s 后重连 " + server.url()));
}

}  // namespace
}  // namespace pellix::node::testing
