// The real runner with a scripted model drives a session browser, and the
// session's end closes it.
#include <sys/stat.h>

#include "src/node/agent/runner_backends.hpp"
#include "tests/node/agent/runner_fixture.hpp"
#include "tests/node/browser_ctrl/session_browser_fixture.hpp"

namespace pellix::node::browser_ctrl::testing {
namespace {

using agent::testing::tool_call;

class SessionRunnerTest : public agent::testing::RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    browser::set_browser_settings(browser::testing::test_settings(root.path()));
    use_test_browser_ctrl_timings();
    sink.install();
    site.on("/", [](const net::ServerRequest&) { return html(kFormPage); });
    pellix::testing::write_test_file(tmp_ / "home-node.toml",
                                     "[node]\nmode = \"full\"\nbrowser_tasks = true\n[[fs_shares]]\nname = \"work\"\n"
                                     "path = \"" + (tmp_ / "share").string() + "\"\nmode = \"rw\"\n");
    const struct timespec when = {2000000000, 0};
    const struct timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, (tmp_ / "home-node.toml").c_str(), times, 0);
    // The fixture's recorders, with the session browsers in the browser slots.
    agent::RunnerBackends b = *agent::runner_backends();
    auto tools = std::make_shared<tools::ToolBackends>(*b.tools);
    tools->run_browser_tool = [](const fs::path& dir, const std::string& sid, const std::string& name,
                                 const Json& args) { return run_browser_tool(dir, sid, name, args); };
    b.tools = std::move(tools);
    b.close_session_browser = [](std::string sid) { return close_session_browser(std::move(sid)); };
    agent::install_runner_backends(std::move(b));
  }
  void TearDown() override {
    RunnerFixture::TearDown();
    set_live_sink({});
    set_browser_ctrl_timings({});
    browser::set_browser_settings({});
  }

  std::string url(const std::string& path) { return "http://stock.test:" + std::to_string(site.port()) + path; }
  Json start(const std::string& sid) {
    return Json{{"session_id", sid}, {"share", "work"}, {"path", "proj"}, {"inputs", Json::array({"看看这个网页"})}};
  }

  pellix::testing::TempDir root{"pellix-browser-runner-"};
  FakeOrigin site;
  RecordingSink sink;
};

TEST_F(SessionRunnerTest, ASessionOpensAndReadsAPageAndItsBrowserClosesWhenDone) {
  reply(tool_call("browser.open", {{"url", url("/")}}));
  reply(tool_call("browser.read"));
  reply("看完了。\n【已解决】");
  task("t-done", "agent_start", start("b-done"));
  EXPECT_EQ(report_of("t-done")["status"], "done");
  const auto tools = events_of("b-done", "task_tool");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["data"]["tool"], "browser.open");
  EXPECT_EQ(tools[1]["data"]["tool"], "browser.read");
  // The model saw the page's elements.
  const auto turns = requests();
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_NE(dump_json(turns[2]).find("Press me"), std::string::npos);
  EXPECT_NE(dump_json(turns[1]).find("start"), std::string::npos);
  ASSERT_TRUE(sink.wait_live(2));
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"b-done on", "b-done off"}));
  EXPECT_EQ(browser_live_now(), (Json{{"sids", Json::array()}}));
}

TEST_F(SessionRunnerTest, AStoppedOrFailedSessionClosesItsBrowser) {
  reply(tool_call("browser.open", {{"url", url("/")}}));
  task("t-stop", "agent_start", start("b-stop"));  // out of script after the open: waits for the stop
  wait_turns(2);
  task("t-stop-now", "agent_stop", Json{{"session_id", "b-stop"}});
  EXPECT_EQ(report_of("t-stop")["result"]["stopped"], true);

  reply(tool_call("browser.open", {{"url", url("/")}}));
  turn([](agent::LlmTurnRequest) -> agent::Task<agent::LlmTurnResult> {
    co_return agent::LlmTurnResult::failed("云端通道已断");
  });
  task("t-fail", "agent_start", start("b-fail"));
  EXPECT_EQ(report_of("t-fail")["status"], "failed");
  ASSERT_TRUE(sink.wait_live(4));
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"b-stop on", "b-stop off", "b-fail on", "b-fail off"}));
  EXPECT_EQ(browser_live_now(), (Json{{"sids", Json::array()}}));
}

}  // namespace
}  // namespace pellix::node::browser_ctrl::testing
