#include "src/node/cloud/task_thread.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "src/node/cloud/task_report.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "tests/node/cloud_fixture.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

class TaskThreadTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    NodeServices s = recording_services(calls);
    s.handle_fs_op = [](ConfigStore& store, std::string_view op, const Json& args) {
      return tools::handle_fs_op(store, op, args);
    };
    s.read_screen_file = [](const std::filesystem::path&, const Json& payload) -> Result<Json> {
      if (json_string_or(payload, "name") == "bad") return fail("截图名不对");
      return Json{{"missing", true}, {"ok", false}};
    };
    s.run_browser_task = [](std::string_view type, const Json& payload) -> Result<Json> {
      return Json{{"type", type}, {"payload", payload}};
    };
    install_node_services(std::move(s));
    origin.on("/node/tasks/{*rest}", [this](const net::ServerRequest&) { return reply; });
  }

  NodeCtxPtr node(NodeFiles files = {}) {
    std::filesystem::create_directories(dir / "docs");
    std::ofstream(dir / "docs" / "a.txt") << "hello";
    if (files.base_url.empty()) files.base_url = origin.url();
    files.shares = "\n[[fs_shares]]\nname = \"docs\"\npath = \"" + (dir / "docs").string() + "\"\nmode = \"rw\"\n";
    return make_node(files);
  }

  std::vector<Json> report_bodies() {
    std::vector<Json> out;
    for (const auto& r : origin.requests()) out.push_back(*parse_json(r.body));
    return out;
  }

  FakeOrigin origin;
  FakeReply reply;
  ReportTimings timings{.report_timeout = std::chrono::milliseconds(3000)};
};

TEST_F(TaskThreadTest, FsListThroughTheFileOperations) {
  auto ctx = node();
  run_node_task(ctx, "t-1", "fs_list", Json{{"share", "docs"}, {"path", ""}}, timings);
  const auto reqs = origin.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/node/tasks/t-1/events");
    ASSERT_NE(net::find_header(r.headers, "X-Node-Token"), nullptr);
    EXPECT_EQ(*net::find_header(r.headers, "X-Node-Token"), "tok-1");
    ASSERT_NE(net::find_header(r.headers, "Content-Type"), nullptr);
    EXPECT_EQ(*net::find_header(r.headers, "Content-Type"), "application/json");
  }
  EXPECT_EQ(reqs[0].body, R"({"device":"pc-01","status":"running"})");
  const Json done = *parse_json(reqs[1].body);
  EXPECT_EQ(done["status"], "done");
  EXPECT_EQ(done["device"], "pc-01");
  EXPECT_EQ(done["result"]["ok"], true);
  EXPECT_NE(reqs[1].body.find("a.txt"), std::string::npos) << reqs[1].body;
  EXPECT_TRUE(log.wait_for("任务完成 t-1（fs_list）"));
}

TEST_F(TaskThreadTest, WorkByTypeAndItsFailures) {
  struct Case {
    const char* type;
    bool browser_tasks;
    Json payload;
    std::string status;
    std::string error;  // with "failed"
  } cases[] = {
      {"no_such", false, Json::object(), "failed", "未知任务类型: no_such"},
      {"", false, Json::object(), "failed", "未知任务类型: "},
      {"fs_", false, Json::object(), "failed", "未知文件操作: "},
      {"fs_nope", false, Json::object(), "failed", "未知文件操作: nope"},
      {"FS_list", false, Json::object(), "failed", "未知任务类型: FS_list"},
      {"screen_fetch", false, Json{{"name", "none.png"}}, "done", ""},
      {"screen_fetch", false, Json{{"name", "bad"}}, "failed", "截图名不对"},
      {"xq_fetch", false, Json::object(), "failed", "这台电脑已关闭信息抓取任务（设置→这台电脑可重新开启）"},
      {"monitor.fetch", false, Json::object(), "failed", "这台电脑已关闭信息抓取任务（设置→这台电脑可重新开启）"},
      {"douyin_cookie_refresh", true, Json{{"a", 1}}, "done", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    pellix::testing::TempDir here;
    std::ofstream(here / "home-node.toml") << node_toml({.base_url = origin.url(), .browser_tasks = c.browser_tasks});
    auto ctx = load_node(here / "home-node.toml");
    ASSERT_TRUE(ctx);
    const std::size_t before = origin.requests().size();
    run_node_task(ctx, "id", c.type, c.payload, timings);
    auto bodies = report_bodies();
    ASSERT_EQ(bodies.size(), before + 2);
    EXPECT_EQ(bodies[before]["status"], "running");
    const Json& last = bodies[before + 1];
    EXPECT_EQ(last["status"], c.status);
    if (c.status == "failed") {
      EXPECT_EQ(last["error"], c.error);
      EXPECT_TRUE(log.wait_for("任务失败 id（" + std::string(c.type) + "）: " + c.error));
    }
  }
}

TEST_F(TaskThreadTest, BrowserTaskRunsWhenSwitchedOn) {
  auto ctx = node({.browser_tasks = true});
  run_node_task(ctx, "b", "xq_fetch", Json{{"q", "x"}}, timings);
  const auto bodies = report_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["result"], Json({{"type", "xq_fetch"}, {"payload", {{"q", "x"}}}}));
}

TEST_F(TaskThreadTest, ErrorStatusIsDeliveredUnreachableServerIsLoggedOnce) {
  reply.status = 500;
  reply.body = "boom";
  auto ctx = node();
  run_node_task(ctx, "s5", "no_such", Json::object(), timings);
  EXPECT_EQ(origin.requests().size(), 2u);
  ASSERT_TRUE(log.wait_for("任务失败 s5（no_such）: 未知任务类型: no_such"));
  EXPECT_FALSE(log.has_prefix("回执 s5"));

  std::uint16_t closed_port = 0;
  {
    FakeOrigin gone;
    closed_port = gone.port();
  }
  pellix::testing::TempDir here;
  std::ofstream(here / "home-node.toml") << node_toml({.base_url = "http://127.0.0.1:" + std::to_string(closed_port)});
  auto away = load_node(here / "home-node.toml");
  ASSERT_TRUE(away);
  run_node_task(away, "u1", "no_such", Json::object(), timings);
  // The running and the final report, each logged once.
  EXPECT_TRUE(log.wait_for_count("回执 u1 发送失败（云端超时收债兜底）: ", 2));
  EXPECT_FALSE(log.wait_for_count("回执 u1 发送失败（云端超时收债兜底）: ", 3, 200ms));
  EXPECT_TRUE(log.wait_for("任务失败 u1（no_such）: 未知任务类型: no_such"));
}

TEST_F(TaskThreadTest, SpawnedThreadsAnswerOnTheirOwn) {
  auto ctx = node();
  spawn_task_thread(ctx, "sp", "fs_list", Json{{"share", "docs"}}, timings);
  spawn_report_thread(ctx, "rp", TaskReport::failed("pc-01", "x"), timings);
  ASSERT_TRUE(origin.wait_for_requests(3, std::chrono::seconds(10)));
  int task_reports = 0, other = 0;
  for (const auto& r : origin.requests()) {
    if (r.path == "/node/tasks/sp/events") ++task_reports;
    if (r.path == "/node/tasks/rp/events") ++other;
  }
  EXPECT_EQ(other, 1);
  EXPECT_EQ(task_reports, 2);
}

}  // namespace
}  // namespace pellix::node::testing
