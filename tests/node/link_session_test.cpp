#include "src/node/cloud/link_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/cloud/link_frames.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "src/proxy/account_store.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/test_pki.hpp"

namespace pellix::node::testing {
namespace {

namespace asio = boost::asio;
using pellix::testing::FakeAgentServer;
using pellix::testing::FakeServerOptions;
using pellix::testing::WsRecord;

const std::string kReady = R"({"ready":true})";

pellix::testing::WsScript answer_auth_with(std::vector<std::string> replies) {
  return [replies](const std::string& text) {
    return text.starts_with(R"({"auth":)") ? replies : std::vector<std::string>{};
  };
}

class LinkSessionTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    server = std::make_unique<FakeAgentServer>(server_options);
    server->set_script(answer_auth_with({kReady}));
  }
  void TearDown() override {
    stop_session();
    server.reset();
    CloudFixture::TearDown();
  }

  // Starts one session against `url` (the fake server's link URL by default).
  void start_session(NodeFiles files = {}, std::optional<std::string> url = std::nullopt) {
    if (files.base_url.empty()) files.base_url = server->url();
    ctx = make_node(files);
    uplink_queue = FrameQueue::create(io.get_executor());
    LinkSessionArgs args{url.value_or(link_ws_url(files.base_url)), ctx, FrameSender(uplink_queue), slot, options,
                         io.get_executor()};
    result = asio::co_spawn(io, run_link_session(std::move(args)), asio::use_future);
    runner = std::thread([this] { io.run(); });
  }
  std::string session_result(std::chrono::milliseconds limit = 10s) {
    if (result.wait_for(limit) != std::future_status::ready) return "<still running>";
    return result.get();
  }
  void stop_session() {
    if (runner.joinable()) {
      if (result.valid() && result.wait_for(0s) != std::future_status::ready) server->drop();
      if (result.valid()) result.wait_for(10s);
      work.reset();
      runner.join();
    }
    if (uplink_queue) uplink_queue->close();
  }
  // Waits for the session to be up (the slot holds its sender).
  bool wait_up() { return calls->link_states.wait_for(1, 5s); }

  std::vector<pellix::testing::RecordedRequest> reports() {
    std::vector<pellix::testing::RecordedRequest> out;
    for (auto& r : server->requests()) {
      if (r.path.starts_with("/node/tasks/")) out.push_back(std::move(r));
    }
    return out;
  }
  bool wait_for_reports(std::size_t n, std::chrono::milliseconds limit = 10s) {
    return server->request_log().wait_for(n + 1, limit);  // the upgrade request is recorded too
  }

  std::vector<std::string> texts_of_kind(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& t : server->texts_in()) {
      if (t.starts_with("{\"" + std::string(kind) + "\":")) out.push_back(t);
    }
    return out;
  }

  FakeServerOptions server_options;
  std::unique_ptr<FakeAgentServer> server;
  LinkOptions options = scaled_link_options();
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread runner;
  std::future<std::string> result;
  NodeCtxPtr ctx;
  std::shared_ptr<FrameQueue> uplink_queue;
  std::shared_ptr<UplinkSlot> slot = std::make_shared<UplinkSlot>();
};

TEST_F(LinkSessionTest, HandshakeInventoryAndCloseFromTheServer) {
  {
    std::lock_guard lk(calls->mu);
    calls->running_sessions = {"s-1", "s-2"};
  }
  options.timings.heartbeat = 1h;
  start_session();
  ASSERT_TRUE(server->wait_for_texts_in(2, 5s));
  const auto in = server->texts_in();
  EXPECT_EQ(in[0], R"({"auth":{"name":"pc-01","token":"tok-1","version":"0.8.5"}})");
  EXPECT_EQ(in[1], R"({"session_inventory":{"sessions":["s-1","s-2"]}})");
  ASSERT_TRUE(wait_up());
  EXPECT_EQ(calls->link_states.all(), std::vector<bool>{true});
  EXPECT_TRUE(slot->copy().has_value());
  EXPECT_TRUE(log.wait_for("已接入（pc-01，v0.8.5）"));
  EXPECT_TRUE(log.wait_for("接入对账上报运行中会话 2 条"));
  EXPECT_EQ(calls->sweeps.load(), 1);   // the connect-time sweep ran inside the session
  EXPECT_EQ(calls->warmups.load(), 0);  // browser tasks are off

  server->close(4001);
  EXPECT_EQ(session_result(), "云端关闭");
  EXPECT_TRUE(log.wait_for("云端发来 Close: 4001"));
  EXPECT_TRUE(slot->copy().has_value());  // the loop, not the session, empties the slot
}

TEST_F(LinkSessionTest, EmptyInventoryAndEmptyConfiguredName) {
  options.timings.heartbeat = 1h;
  start_session({.name = ""});
  ASSERT_TRUE(server->wait_for_texts_in(2, 5s));
  EXPECT_EQ(server->texts_in()[0], R"({"auth":{"name":"","token":"tok-1","version":"0.8.5"}})");
  EXPECT_EQ(server->texts_in()[1], R"({"session_inventory":{"sessions":[]}})");
  ASSERT_TRUE(log.wait_for("接入对账上报运行中会话 0 条"));
  EXPECT_TRUE(log.wait_for("已接入（，v0.8.5）"));
  server->drop();
  const std::string end = session_result();
  EXPECT_TRUE(end == "云端断开" || end.starts_with("收包断: ")) << end;
}

TEST_F(LinkSessionTest, BrowserTasksOnStartsTheWarmUp) {
  options.timings.heartbeat = 1h;
  start_session({.browser_tasks = true});
  ASSERT_TRUE(wait_up());
  for (int i = 0; i < 500 && calls->warmups.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls->warmups.load(), 1);
}

struct HandshakeCase {
  const char* name;
  std::vector<std::string> replies;  // to auth
  enum class Then { Nothing, Close, Drop } then = Then::Nothing;
  std::string expected;              // exact, or a prefix when ending in '*'
};

class HandshakeTest : public LinkSessionTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, EndsWithItsText) {
  const HandshakeCase& c = GetParam();
  options.timings.first_frame_timeout = 300ms;
  server->set_script(answer_auth_with(c.replies));
  start_session();
  ASSERT_TRUE(server->wait_for_texts_in(1, 5s));
  if (c.then == HandshakeCase::Then::Close) server->close(1000);
  if (c.then == HandshakeCase::Then::Drop) server->drop();
  const std::string end = session_result();
  if (c.expected.ends_with('*')) {
    EXPECT_TRUE(end.starts_with(c.expected.substr(0, c.expected.size() - 1))) << end;
  } else {
    EXPECT_EQ(end, c.expected);
  }
  EXPECT_TRUE(calls->link_states.all().empty());
  EXPECT_FALSE(slot->copy().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeTest,
    ::testing::Values(HandshakeCase{"ready_as_text", {R"({"ready":"true"})"}, {}, R"(握手被拒: {"ready":"true"})"},
                      HandshakeCase{"ready_false", {R"({"motd":"x","ready":false})"}, {},
                                    R"(握手被拒: {"motd":"x","ready":false})"},
                      HandshakeCase{"array", {R"([1, 2])"}, {}, "握手被拒: [1,2]"},
                      HandshakeCase{"not_json", {"hello"}, {}, "invalid JSON"},
                      HandshakeCase{"close_first", {}, HandshakeCase::Then::Close, "握手首包不是文本"},
                      HandshakeCase{"silent", {}, {}, "握手超时（等不到首包）"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSessionTest, ServerThatNeverReadsCannotHoldTheHandshake) {
  options.timings.first_frame_timeout = 300ms;
  server->set_silent(true);
  start_session();
  EXPECT_EQ(session_result(), "握手超时（等不到首包）");
}

TEST_F(LinkSessionTest, ReadyWithMoreKeysIsAccepted) {
  options.timings.heartbeat = 1h;
  server->set_script(answer_auth_with({R"({"extra":{"a":1},"ready":true})"}));
  start_session();
  EXPECT_TRUE(wait_up());
}

TEST_F(LinkSessionTest, DroppedBeforeTheFirstFrame) {
  server->set_script(answer_auth_with({}));
  start_session();
  ASSERT_TRUE(server->wait_for_texts_in(1, 5s));
  server->drop();
  const std::string end = session_result();
  // An end of stream reads as the handshake-time end; a reset as the client's error text.
  EXPECT_FALSE(end.starts_with("连不上")) << end;
  EXPECT_NE(end, "<still running>");
}

TEST_F(LinkSessionTest, UnusableUrlsAndUnreachableHosts) {
  pellix::testing::SilentListener silent;
  std::uint16_t closed_port = 0;
  {
    FakeAgentServer gone;
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    std::string prefix;
  } cases[] = {
      {"/node/ws", "地址不合法: "},
      {"ftp://127.0.0.1/node/ws", "地址不合法: "},
      {"ws://127.0.0.1:" + std::to_string(closed_port) + "/node/ws", "连不上: "},
      {"ws://127.0.0.1:" + std::to_string(silent.port()) + "/node/ws", "连不上: "},
  };
  options.timings.connect_timeout = 300ms;
  auto node = make_node({.base_url = server->url()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    asio::io_context one;
    LinkSessionArgs args{c.url, node, FrameSender(), slot, options, one.get_executor()};
    auto done = asio::co_spawn(one, run_link_session(std::move(args)), asio::use_future);
    one.run();
    const std::string end = done.get();
    EXPECT_TRUE(end.starts_with(c.prefix)) << end;
  }
  EXPECT_TRUE(calls->link_states.all().empty());
}

TEST_F(LinkSessionTest, TasksAreAcknowledgedAndRouted) {
  options.timings.heartbeat = 1h;
  start_session();
  ASSERT_TRUE(wait_up());
  server->push(R"({"task":{"id":"a1","type":"agent_start","payload":{"goal":"x"}}})");
  server->push(R"({"task":{"id":"a2","type":"agent_input"}})");
  server->push(R"({"task":{"id":"a3","type":"agent_brain","payload":null}})");
  server->push(R"({"task":{"id":"a4","type":"agent_stop","payload":{}}})");
  server->push(R"({"task":{"type":"agent_input","payload":{"text":"hi"}}})");
  ASSERT_TRUE(calls->agent_tasks.wait_for(5, 5s));
  ASSERT_TRUE(server->wait_for_texts_in(2 + 5, 5s));
  const auto tasks = calls->agent_tasks.all();
  EXPECT_EQ(tasks[0].id, "a1");
  EXPECT_EQ(tasks[0].type, "agent_start");
  EXPECT_EQ(tasks[0].payload, Json({{"goal", "x"}}));
  EXPECT_EQ(tasks[1].payload, Json::object());
  EXPECT_TRUE(tasks[2].payload.is_null());
  EXPECT_EQ(tasks[3].type, "agent_stop");
  EXPECT_EQ(tasks[4].id, "");
  EXPECT_TRUE(tasks[0].uplink);
  EXPECT_EQ(texts_of_kind("ack"),
            (std::vector<std::string>{R"({"ack":{"task_id":"a1"}})", R"({"ack":{"task_id":"a2"}})",
                                      R"({"ack":{"task_id":"a3"}})", R"({"ack":{"task_id":"a4"}})",
                                      R"({"ack":{"task_id":""}})"}));
  EXPECT_TRUE(log.wait_for("接任务 a1 type=agent_start"));
  EXPECT_TRUE(log.wait_for("接任务  type=agent_input"));
}

TEST_F(LinkSessionTest, RefusedAgentStartGetsOneFailedReport) {
  options.timings.heartbeat = 1h;
  server->on("/node/tasks/{*rest}", [](const net::ServerRequest&) { return pellix::testing::FakeReply{}; });
  start_session({.agent_tasks = false});
  ASSERT_TRUE(wait_up());
  server->push(R"({"task":{"id":"r1","type":"agent_start","payload":{}}})");
  server->push(R"({"task":{"id":"r2","type":"agent_stop"}})");  // not subject to the switch
  ASSERT_TRUE(calls->agent_tasks.wait_for(1, 5s));
  ASSERT_TRUE(wait_for_reports(1));
  EXPECT_EQ(calls->agent_tasks.all()[0].id, "r2");
  ASSERT_TRUE(server->wait_for_texts_in(2 + 2, 5s));
  EXPECT_EQ(texts_of_kind("ack").front(), R"({"ack":{"task_id":"r1"}})");
  EXPECT_TRUE(log.wait_for("拒任务 r1（大模型任务开关关着）"));
  const auto req = reports().front();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/node/tasks/r1/events");
  ASSERT_NE(net::find_header(req.headers, "X-Node-Token"), nullptr);
  EXPECT_EQ(*net::find_header(req.headers, "X-Node-Token"), "tok-1");
  EXPECT_EQ(req.body,
            "{\"device\":\"pc-01\",\"error\":\"这台电脑已关闭大模型任务执行（设置→这台电脑可重新开启）\","
            "\"status\":\"failed\"}");
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(LinkSessionTest, NonAgentTasksGetRunningThenFinalReports) {
  options.timings.heartbeat = 1h;
  server->on("/node/tasks/{*rest}", [](const net::ServerRequest&) { return pellix::testing::FakeReply{}; });
  start_session();
  ASSERT_TRUE(wait_up());
  server->push(R"({"task":{"id":"u/1","type":"no_such_type"}})");
  ASSERT_TRUE(wait_for_reports(2));
  const auto reqs = reports();
  EXPECT_EQ(reqs[0].target, "/node/tasks/u%2F1/events");
  EXPECT_EQ(reqs[0].body, R"({"device":"pc-01","status":"running"})");
  EXPECT_EQ(reqs[1].body, R"({"device":"pc-01","error":"未知任务类型: no_such_type","status":"failed"})");
  ASSERT_TRUE(server->wait_for_texts_in(2 + 1, 5s));
  EXPECT_EQ(texts_of_kind("ack").front(), R"({"ack":{"task_id":"u/1"}})");
  EXPECT_TRUE(calls->agent_tasks.all().empty());
}

TEST_F(LinkSessionTest, FsListPushedByTheServerIsAnsweredWithTheFileOperationsResult) {
  NodeServices s = recording_services(calls);
  s.handle_fs_op = [](ConfigStore& store, std::string_view op, const Json& args) {
    return tools::handle_fs_op(store, op, args);
  };
  install_node_services(std::move(s));
  std::filesystem::create_directories(dir / "docs");
  std::ofstream(dir / "docs" / "notes.md") << "# hi";
  options.timings.heartbeat = 1h;
  server->on("/node/tasks/{*rest}", [](const net::ServerRequest&) { return pellix::testing::FakeReply{}; });
  start_session({.shares = "\n[[fs_shares]]\nname = \"docs\"\npath = \"" + (dir / "docs").string() +
                           "\"\nmode = \"ro\"\n"});
  ASSERT_TRUE(wait_up());
  server->push(R"({"task":{"id":"f1","type":"fs_list","payload":{"share":"docs","path":""}}})");
  ASSERT_TRUE(wait_for_reports(2));
  const auto reqs = reports();
  EXPECT_EQ(reqs[0].body, R"({"device":"pc-01","status":"running"})");
  auto done = parse_json(reqs[1].body);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["status"], "done");
  EXPECT_EQ((*done)["result"]["ok"], true);
  EXPECT_NE(reqs[1].body.find("notes.md"), std::string::npos) << reqs[1].body;
  EXPECT_EQ(*net::find_header(reqs[1].headers, "X-Node-Token"), "tok-1");
}

// The largest content fs_write takes arrives as base64 in one message.
TEST_F(LinkSessionTest, LargeFsWriteTaskIsAckedAndDoneWithTheLinkUp) {
  NodeServices s = recording_services(calls);
  s.handle_fs_op = [](ConfigStore& store, std::string_view op, const Json& args) {
    return tools::handle_fs_op(store, op, args);
  };
  install_node_services(std::move(s));
  std::filesystem::create_directories(dir / "up");
  options.timings.heartbeat = 1h;
  server->on("/node/tasks/{*rest}", [](const net::ServerRequest&) { return pellix::testing::FakeReply{}; });
  start_session({.shares = "\n[[fs_shares]]\nname = \"up\"\npath = \"" + (dir / "up").string() +
                           "\"\nmode = \"rw\"\n"});
  ASSERT_TRUE(wait_up());
  std::string content(13u << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  const Json task{{"task",
                   {{"id", "w1"},
                    {"type", "fs_write"},
                    {"payload", {{"share", "up"}, {"path", "big.bin"}, {"b64", base64_encode(content)}}}}}};
  server->push(dump_json(task));
  ASSERT_TRUE(wait_for_reports(2, 90s));  // 17 MiB through the sanitizer build on a busy machine
  const auto reqs = reports();
  auto done = parse_json(reqs[1].body);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["status"], "done") << reqs[1].body;
  EXPECT_EQ(read_file(dir / "up" / "big.bin").value_or(""), content);
  ASSERT_TRUE(server->wait_for_texts_in(2 + 1, 5s));
  EXPECT_EQ(texts_of_kind("ack").front(), R"({"ack":{"task_id":"w1"}})");
  EXPECT_EQ(calls->link_states.all(), std::vector<bool>{true});  // never dropped
  EXPECT_EQ(server->connections(), 1);
}

TEST_F(LinkSessionTest, RelayFramesGoToTheRouterAndJunkIsDropped) {
  options.timings.heartbeat = 1h;
  start_session();
  ASSERT_TRUE(wait_up());
  const std::vector<std::string> relay = {
      R"({"llm_accepted":{"id":"q"}})", R"({"llm_keepalive":{"id":"q"}})", R"({"llm_delta":{"id":"q","t":"a"}})",
      R"({"llm_done":{"id":"q"}})",     R"({"llm_err":{"id":"q"}})",       R"({"web_search_res":{"id":"w"}})"};
  server->push("not json at all");
  server->push(R"({"unknown":{}})");
  server->push("[1,2,3]");
  server->push(std::string(500, '[') + std::string(500, ']'));  // deeper than the reader takes
  server->push(R"({"llm_delta":)" + std::string(500, '[') + std::string(500, ']') + "}");
  for (const auto& f : relay) server->push(f);
  server->push(R"({"llm_delta":{"id":"q"},"task":{"id":"both","type":"agent_input"}})");
  ASSERT_TRUE(calls->agent_tasks.wait_for(1, 5s));
  ASSERT_TRUE(calls->llm_frames.wait_for(relay.size(), 5s));
  const auto routed = calls->llm_frames.all();
  ASSERT_EQ(routed.size(), relay.size());
  for (std::size_t i = 0; i < relay.size(); ++i) EXPECT_EQ(routed[i], *parse_json(relay[i]));
  EXPECT_EQ(calls->agent_tasks.all()[0].id, "both");
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);  // junk did not end the session
}

TEST_F(LinkSessionTest, HeartbeatSendsProtocolPingThenStatusAndWritesTheStateFile) {
  options.timings.heartbeat = 80ms;
  start_session();
  ASSERT_TRUE(wait_up());
  ASSERT_TRUE(server->wait_for_texts_in(2 + 2, 10s));  // auth, inventory, two pings
  // Each tick: a protocol Ping first, then the ping frame with the node status.
  std::vector<std::string> order;
  for (const auto& r : server->ws_records()) {
    if (r.dir != WsRecord::Dir::In) continue;
    if (r.kind == WsRecord::Kind::Ping) order.push_back("P");
    if (r.kind == WsRecord::Kind::Text && r.data.starts_with(R"({"ping":)")) order.push_back("p");
  }
  ASSERT_GE(order.size(), 4u);
  for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
    EXPECT_EQ(order[i], "P");
    EXPECT_EQ(order[i + 1], "p");
  }
  auto ping = parse_json(texts_of_kind("ping").front());
  ASSERT_TRUE(ping.ok());
  const Json& body = (*ping)["ping"];
  EXPECT_EQ(body["control"], "default");
  EXPECT_TRUE(body.contains("fs_shares"));
  EXPECT_TRUE(body.contains("ulvedi"));
  EXPECT_TRUE(body.contains("accounts"));
  EXPECT_TRUE(log.wait_for("ping 已发"));
  ASSERT_TRUE(std::filesystem::exists(ctx->dir / "node-state.json"));
  auto state = parse_json(*pellix::read_file(ctx->dir / "node-state.json"));
  ASSERT_TRUE(state.ok());
  EXPECT_EQ((*state)["name"], "pc-01");
  EXPECT_EQ((*state)["server"], server->url());
}

// A login that the browser automation records through the account hooks is in
// the next ping's node status, as the account store lists it.
TEST_F(LinkSessionTest, ARecordedLoginShowsInTheNextPing) {
  pellix::testing::TempDir data;
  proxy::AccountStore store;
  store.load(data.path());
  set_accounts_provider([&store] { return proxy::accounts_json(store.list()); });
  set_account_record_hooks(
      [&store](std::string_view id, std::string_view platform, std::string_view nick, std::string_view avatar) {
        store.record_ok(id, platform, nick, avatar);
      },
      [&store](std::string_view id, bool ok, std::string_view note, std::uint32_t failures) {
        store.record_check(id, ok, note, failures);
      });
  options.timings.heartbeat = 50ms;
  start_session();
  ASSERT_TRUE(wait_up());
  record_account_ok("douyin:main", "douyin", "小周", "https://p.example/a.png");
  auto has_login = [&] {
    for (const auto& t : texts_of_kind("ping")) {
      auto ping = parse_json(t);
      if (ping && (*ping)["ping"]["accounts"] == proxy::accounts_json(store.list())) return true;
    }
    return false;
  };
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = has_login();
    if (!seen) std::this_thread::sleep_for(25ms);
  }
  stop_session();
  set_account_record_hooks({}, {});
  set_accounts_provider({});
  ASSERT_TRUE(seen);
  EXPECT_EQ(store.list().at(0).status, proxy::AcctStatus::Ok);
}

TEST_F(LinkSessionTest, PongsAloneKeepTheLinkAlive) {
  // The limit leaves room for a busy machine's scheduling delays.
  options.timings.heartbeat = 200ms;
  options.timings.dead_after = 2s;
  start_session();
  ASSERT_TRUE(wait_up());
  // Well past the dead limit, with nothing but Pongs coming back.
  ASSERT_TRUE(server->wait_for_texts_in(2 + 16, 15s));
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
}

TEST_F(LinkSessionTest, NoInboundForLongerThanTheLimitEndsTheSession) {
  // The first tick comes after the limit, with nothing received since ready.
  options.timings.heartbeat = 300ms;
  options.timings.dead_after = 100ms;
  start_session();
  EXPECT_EQ(session_result(), "半开连接");
  EXPECT_TRUE(log.wait_for("60s 无任何入站（半开连接），判死重连"));
  EXPECT_TRUE(texts_of_kind("ping").empty());
}

TEST_F(LinkSessionTest, QueuedFramesGoOutInOrder) {
  options.timings.heartbeat = 1h;
  start_session();
  ASSERT_TRUE(wait_up());
  auto sender = slot->copy();
  ASSERT_TRUE(sender);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(sender->send(R"({"session_event":{"n":)" + std::to_string(i) + "}}"));
  ASSERT_TRUE(server->wait_for_texts_in(2 + 50, 5s));
  const auto events = texts_of_kind("session_event");
  ASSERT_EQ(events.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(events[i], R"({"session_event":{"n":)" + std::to_string(i) + "}}");

  server->drop();
  session_result();
  EXPECT_FALSE(sender->send("late"));  // the ended session's queue is closed
}

class LinkTlsTest : public LinkSessionTest {
 protected:
  LinkTlsTest() { server_options.tls = true; }
};

TEST_F(LinkTlsTest, TrustedTestCaConnects) {
  options.ca_file = pellix::testing::TestPki::get().ca_file;
  options.timings.heartbeat = 1h;
  start_session();
  EXPECT_TRUE(server->url().starts_with("https://"));
  EXPECT_TRUE(wait_up());
  EXPECT_TRUE(server->texts_in().front().starts_with(R"({"auth":)"));
}

TEST_F(LinkTlsTest, UntrustedCertificateCannotConnect) {
  start_session();  // system CAs only
  const std::string end = session_result();
  EXPECT_TRUE(end.starts_with("连不上: ")) << end;
  EXPECT_TRUE(server->texts_in().empty());
}

TEST_F(LinkTlsTest, CertificateOfAnotherCaCannotConnect) {
  options.ca_file = pellix::testing::TestPki::get().other_ca_file;
  start_session();
  const std::string end = session_result();
  EXPECT_TRUE(end.starts_with("连不上: ")) << end;
}

}  // namespace
}  // namespace pellix::node::testing
