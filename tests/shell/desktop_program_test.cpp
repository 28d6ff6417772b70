// The desktop program as a person starts it: under Xvfb, from clean data
// folders, against fake cloud origins on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "src/net/http_client.hpp"
#include "tests/support/desktop_harness.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/loopback_ports.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace pellix {
namespace {

using namespace std::chrono_literals;

using testing::Child;
using testing::read_text;
using testing::run_output;
using testing::Xvfb;

class DesktopProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    for (const char* d : {"home", "data", "config", "cache", "run"}) std::filesystem::create_directories(root_ / d);
    ::chmod((root_ / "run").c_str(), 0700);
    data_dir_ = root_ / "data" / "com.orvane.pellix";
    std::filesystem::create_directories(data_dir_);
    port_ = testing::unused_loopback_port();
    update_proxy_port_ = testing::unused_loopback_port();
  }

  std::map<std::string, std::string> env() const {
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"DISPLAY", xvfb_->display()},
            {"NO_AT_BRIDGE", "1"},
            {"PELLIX_UI_PORT", std::to_string(port_)},
            {"PELLIX_KIVRA_URL", kivra_.url()},
            {"PELLIX_MOXDAL_URL", moxdal_.url()},
            {"HOME_NODE_NAME", "test-pc"},
            // The shipped program's update check (30 s after set-up) goes to a
            // closed loopback port, never to the maker's host or its name.
            {"https_proxy", "127.0.0.1:" + std::to_string(update_proxy_port_)}};
  }

  std::unique_ptr<Child> start_program() {
    auto c = std::make_unique<Child>(std::vector<std::string>{PELLIX_DESKTOP_BIN}, env(), output());
    EXPECT_TRUE(c->started());
    return c;
  }

  std::filesystem::path output() const { return root_ / "pellix.log"; }

  bool healthy() {
    net::HttpClientRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port_) + "/healthz";
    r.timeout = 2s;
    auto res = client_.perform(r);
    return res.ok() && res->status == 200 && res->body == "ok";
  }

  // Waits until the loopback server answers and the window `main` is mapped.
  bool wait_for_window(Child& program) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (program.poll_exit()) return false;
      if (healthy() && window_listed()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool window_listed() const {
    const std::string tree = run_output("DISPLAY=" + xvfb_->display() + " xwininfo -root -tree 2>/dev/null");
    return tree.find("\"Pellix\": (\"pellix\"") != std::string::npos && tree.find("1080x720") != std::string::npos;
  }

  // Screenshot of the whole screen into the test's output folder; waits until
  // the page has painted something beyond the bare window.
  std::filesystem::path screenshot(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::current_path() / "desktop-screenshots";
    std::filesystem::create_directories(dir);
    const std::filesystem::path png = dir / (name + ".png");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      run_output("DISPLAY=" + xvfb_->display() + " xwd -root -silent | convert xwd:- " + png.string() + " 2>&1");
      const std::string colours = run_output("convert " + png.string() + " -format %k info: 2>/dev/null");
      if (std::atoi(colours.c_str()) > 8) return png;
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }

  static Xvfb* xvfb_;
  testing::TempDir root_;
  std::filesystem::path data_dir_;
  std::uint16_t port_ = 0;
  std::uint16_t update_proxy_port_ = 0;
  testing::FakeOrigin kivra_;
  testing::FakeAgentServer moxdal_;
  net::HttpClient client_;
};

Xvfb* DesktopProgramTest::xvfb_ = nullptr;

TEST_F(DesktopProgramTest, CleanStartOpensTheWindowOnTheLoopbackPageAsAChatClient) {
  std::ofstream(data_dir_ / "home-node-off") << "";
  auto program = start_program();
  ASSERT_TRUE(wait_for_window(*program)) << read_text(output());
  const auto png = screenshot("main-window-clean-start");
  ASSERT_FALSE(png.empty()) << "the page never painted";
  std::cout << "screenshot: " << png << "\n";
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "home-node-off"));
  EXPECT_NE(read_text(output()).find("[node] 节点配置读不了（按未配对待）: "), std::string::npos) << read_text(output());
  EXPECT_EQ(moxdal_.connections(), 0);
  EXPECT_FALSE(program->poll_exit());
}

TEST_F(DesktopProgramTest, PairedNodeStartsItsLink) {
  std::ofstream(data_dir_ / "home-node.toml")
      << "[server]\nbase_url = \"" << moxdal_.url() << "\"\ntoken = \"node-tok\"\nname = \"test-pc\"\n";
  auto program = start_program();
  ASSERT_TRUE(wait_for_window(*program)) << read_text(output());
  ASSERT_TRUE(moxdal_.wait_for_texts_in(1, 30s)) << read_text(output());
  EXPECT_NE(moxdal_.texts_in()[0].find("\"auth\""), std::string::npos);
  EXPECT_NE(read_text(output()).find("[node] 节点已配对：test-pc"), std::string::npos) << read_text(output());
  EXPECT_NE(read_text(data_dir_ / "node.log").find("节点已配对：test-pc"), std::string::npos);
}

TEST_F(DesktopProgramTest, UnpairedNodeStaysAChatClient) {
  std::ofstream(data_dir_ / "home-node.toml") << "[server]\nbase_url = \"" << moxdal_.url() << "\"\ntoken = \"  \"\n";
  auto program = start_program();
  ASSERT_TRUE(wait_for_window(*program)) << read_text(output());
  EXPECT_NE(read_text(output()).find("[node] 节点未配对（无 token）：先是个聊天客户端，不跑节点"), std::string::npos)
      << read_text(output());
  EXPECT_EQ(moxdal_.connections(), 0);
}

TEST_F(DesktopProgramTest, TakenPortEndsTheProgramWithoutAWindow) {
  testing::FakeOrigin other;  // another program on the port
  port_ = other.port();
  auto program = start_program();
  auto status = program->wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << read_text(output());
  EXPECT_NE(*status, 0);
  EXPECT_NE(read_text(output()).find("回环代理 " + std::to_string(port_) + " 起不来（端口被占？）: "), std::string::npos)
      << read_text(output());
  EXPECT_FALSE(window_listed());
  EXPECT_EQ(other.requests().size(), 0u);
}

}  // namespace
}  // namespace pellix
