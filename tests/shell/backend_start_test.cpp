#include "src/shell/backend_start.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "src/net/http_client.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/cloud/daemon.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/loopback_ports.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BackendStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("PELLIX_KIVRA_URL", kivra_.url())
        .set("PELLIX_MOXDAL_URL", moxdal_.url())
        .set("HOME_NODE_NAME", "test-pc")
        .unset("HOME_NODE_CONFIG");
  }
  void TearDown() override { node::stop_node_daemon(); }

  testing::ScopedEnv env_;
  testing::TempDir data_;
  testing::FakeOrigin kivra_;
  testing::FakeAgentServer moxdal_;
};

TEST_F(BackendStartTest, TakenPortEndsTheStartBeforeAnythingElse) {
  testing::PortHolder other;
  std::ofstream(data_ / "home-node-off") << "";
  auto started = start_backend(BackendStartOptions{data_.path(), other.port()});
  ASSERT_FALSE(started.ok());
  const std::string prefix = "回环代理 " + std::to_string(other.port()) + " 起不来（端口被占？）: ";
  EXPECT_TRUE(started.error().starts_with(prefix)) << started.error();
  EXPECT_GT(started.error().size(), prefix.size());
  EXPECT_TRUE(std::filesystem::exists(data_ / "home-node-off"));
}

TEST_F(BackendStartTest, CapturedLoginPairsTheNode) {
  std::ofstream(data_ / "home-node-off") << "";
  kivra_.on("/api/v1/auth/login", [](const net::ServerRequest&) {
    return FakeReply{200, {{"Content-Type", "application/json"}}, R"({"code":0,"data":{"access_token":"user-tok"}})"};
  });
  moxdal_.on("/homenode/join",
             [](const net::ServerRequest&) { return FakeReply{200, {}, R"({"ok":true,"token":"node-tok"})"}; });

  auto started = start_backend(BackendStartOptions{data_.path(), std::uint16_t{0}});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_FALSE(std::filesystem::exists(data_ / "home-node-off"));
  const std::uint16_t port = started->proxy->port();
  EXPECT_EQ(started->main_url, "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(started->state->local_data_dir, data_.path());
  EXPECT_EQ(started->state->moxdal_url, moxdal_.url());
  EXPECT_EQ(started->state->store->path(), data_ / "home-node.toml");
  EXPECT_EQ(moxdal_.connections(), 0);  // not paired: a chat client

  net::HttpClient client;
  net::HttpClientRequest login;
  login.method = "POST";
  login.url = started->main_url + "api/v1/auth/login";
  login.body = R"({"user":"u","password":"p"})";
  login.timeout = 20s;
  auto res = client.perform(login);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);

  ASSERT_TRUE(moxdal_.request_log().wait_until(
      [](const testing::RecordedRequest& r) { return r.path == "/homenode/join"; }, 20s));
  for (const auto& r : moxdal_.requests()) {
    if (r.path != "/homenode/join") continue;
    EXPECT_EQ(r.method, "POST");
    ASSERT_NE(net::find_header(r.headers, "authorization"), nullptr);
    EXPECT_EQ(*net::find_header(r.headers, "authorization"), "Bearer user-tok");
    EXPECT_EQ(r.body, R"({"name":"test-pc"})");
  }
  // Saved, and the node runs on the new identity: its link says who it is.
  ASSERT_TRUE(moxdal_.wait_for_texts_in(1, 20s));
  EXPECT_NE(moxdal_.texts_in()[0].find("\"auth\""), std::string::npos);
  EXPECT_NE(read_text(data_ / "home-node.toml").find("node-tok"), std::string::npos);
}

}  // namespace
}  // namespace pellix::shell

namespace pellix::shell {
namespace {

// The runner's browser slots hold the session browsers once the set-up filled them.
TEST(SessionBrowserSlots, SetUpFillsTheRunnersBrowserSlots) {
  install_session_browsers();
  auto b = node::agent::runner_backends();
  ASSERT_TRUE(b->tools && b->tools->run_browser_tool);
  boost::asio::thread_pool pool(1);
  auto out = boost::asio::co_spawn(pool, b->tools->run_browser_tool({}, "s", "browser.zoom", Json::object()),
                                   boost::asio::use_future)
                 .get();
  EXPECT_EQ(out.error, "未知浏览器工具: browser.zoom");
  boost::asio::co_spawn(pool, b->close_session_browser("s"), boost::asio::use_future).get();  // nothing to close
  pool.join();
  node::agent::install_runner_backends({});
}

}  // namespace
}  // namespace pellix::shell
