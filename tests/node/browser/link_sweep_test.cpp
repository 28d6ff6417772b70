// The connect-time sweep through the real link session and browser services.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/node/browser/browser_tasks.hpp"
#include "src/node/cloud/link_frames.hpp"
#include "src/node/cloud/link_session.hpp"
#include "tests/node/browser/stand_in_browsers.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_agent_server.hpp"

namespace pellix::node::browser::testing {
namespace {

namespace asio = boost::asio;
using pellix::node::testing::CloudFixture;
using pellix::node::testing::NodeFiles;

class LinkSweepTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    set_browser_settings(test_settings(root.path()));
    install_browser_services();
  }
  void TearDown() override {
    set_browser_settings({});
    CloudFixture::TearDown();
  }
  pellix::testing::TempDir root{"pellix-browser-test-"};
};

TEST_F(LinkSweepTest, AnOrphanIsGoneByTheInventory) {
  StandIns standins(root.path());
  const std::string orphan = standins.mark_for("orphan");
  standins.orphan(orphan);
  ASSERT_TRUE(standins.wait_alive(orphan));

  pellix::testing::FakeAgentServer server;
  std::atomic<bool> alive_at_inventory{true};
  server.set_script([&](const std::string& text) -> std::vector<std::string> {
    if (text.starts_with(R"({"auth":)")) return {R"({"ready":true})"};
    if (text.starts_with(R"({"session_inventory":)")) alive_at_inventory = standins.alive(orphan);
    return {};
  });
  NodeFiles files;
  files.base_url = server.url();
  NodeCtxPtr ctx = make_node(files);
  asio::io_context io;
  auto queue = FrameQueue::create(io.get_executor());
  LinkOptions options = pellix::node::testing::scaled_link_options();
  options.timings.heartbeat = 1h;
  auto slot = std::make_shared<UplinkSlot>();
  LinkSessionArgs args{link_ws_url(files.base_url), ctx, FrameSender(queue), slot, options, io.get_executor()};
  auto result = asio::co_spawn(io, run_link_session(std::move(args)), asio::use_future);
  std::thread runner([&] { io.run(); });
  EXPECT_TRUE(server.wait_for_texts_in(2, 10s));
  server.close(1000);
  result.wait_for(10s);
  runner.join();
  queue->close();
  EXPECT_FALSE(alive_at_inventory.load());
  EXPECT_FALSE(standins.alive(orphan));
}

}  // namespace
}  // namespace pellix::node::browser::testing
