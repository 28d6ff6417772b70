// A screenshot taken in a task dialogue reaches the model on its next turn:
// the real runner, engine, executor and model turn against fake model
// services, with the screen of an Xvfb.
#include <gtest/gtest.h>

#include "src/base/base64.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_turn.hpp"
#include "src/node/agent/task_screenshots.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/cloud/task_thread.hpp"
#include "tests/node/agent/runner_fixture.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/x_desktop.hpp"

namespace pellix::node::agent::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;
using pellix::testing::XDesktop;

std::string sse(const Json& j) { return "data: " + dump_json(j) + "\n\n"; }

// Every text in the JSON that starts with the PNG data URL.
void data_urls(const Json& j, std::vector<std::string>& out) {
  if (j.is_string() && j.get_ref<const std::string&>().starts_with("data:image/png;base64,")) out.push_back(j);
  if (j.is_structured()) {
    for (const auto& v : j) data_urls(v, out);
  }
}

class ScreenTurnTest : public RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    reset_relay_tables_for_test();
    ASSERT_TRUE(desk_.ready());
    write_config("full");
    const auto path = ctx_->store->path();
    auto text = read_file(path);
    ASSERT_TRUE(text.ok());
    pellix::testing::write_test_file(path, "[server]\nbase_url = \"" + service_.url() + "\"\ntoken = \"tok-9\"\n" + *text);
    ASSERT_TRUE(pellix::testing::shift_test_mtime(path, 7));
    ASSERT_TRUE(load_config(*ctx_->store).ok());
    // The runner's own tool defaults, on the display that DISPLAY names.
    env_.set("DISPLAY", desk_.display());
    RunnerBackends b = *runner_backends();
    ASSERT_TRUE(b.tools && b.tools->capture_screen && b.tools->mouse && b.tools->keyboard && b.tools->save_screen_png);
    LlmTurnDeps deps;
    b.run_llm_turn = make_run_llm_turn(std::move(deps));
    install_runner_backends(std::move(b));
  }
  void TearDown() override {
    RunnerFixture::TearDown();
    reset_relay_tables_for_test();
  }

  // Three turns: a screen_shot call; (the picture is read back, then
  // deleted) a call whose answer does not matter; the final word.
  std::string answer(int n) {
    if (n == 1) return tools_call("screen_shot");
    if (n == 2) {
      for (const auto& e : fs::directory_iterator(ctx_->dir / "screens")) {
        shot_name_ = e.path().filename().string();
        shot_bytes_ = read_file(e.path()).value_or("");
      }
      fetched_ = run_task_work(ctx_, "screen_fetch", Json{{"name", shot_name_}});
      fs::remove_all(ctx_->dir / "screens" / shot_name_);
      return tools_call("list_files", Json{{"path", "proj"}});
    }
    return "看到了，完成。";
  }
  static std::string tools_call(std::string_view tool, const Json& args = Json::object()) {
    return tool_call(tool, args);
  }

  XDesktop desk_{"160x100x24"};
  pellix::testing::ScopedEnv env_;
  FakeOrigin service_;
  std::string shot_name_, shot_bytes_;
  Result<Json> fetched_ = fail("not fetched");
};

TEST_F(ScreenTurnTest, TheNextTurnOfEachModelPathCarriesTheSavedPicture) {
  enum class Path { openai, anthropic, relay };
  struct Case {
    const char* sid;
    Path path;
  };
  for (const Case c : {Case{"s-oa", Path::openai}, Case{"s-an", Path::anthropic}, Case{"s-relay", Path::relay}}) {
    SCOPED_TRACE(c.sid);
    std::atomic<int> posts{0};
    std::mutex mu;
    std::vector<Json> bodies;
    auto note = [&](const net::ServerRequest& req) {
      std::lock_guard lk(mu);
      bodies.push_back(Json::parse(req.body));
      return ++posts;
    };
    service_.on("/v1/chat/completions", [&](const net::ServerRequest& req) {
      const int n = note(req);
      const Json delta{{"choices", Json::array({Json{{"delta", {{"content", answer(n)}}}, {"index", 0}}})}};
      return FakeReply{200, {{"Content-Type", "text/event-stream"}}, sse(delta) + "data: [DONE]\n\n"};
    });
    service_.on("/v1/messages", [&](const net::ServerRequest& req) {
      const int n = note(req);
      const Json delta{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", answer(n)}}}};
      return FakeReply{200, {{"Content-Type", "text/event-stream"}}, sse(delta) + sse(Json{{"type", "message_stop"}})};
    });
    service_.on("/node/llm", [&](const net::ServerRequest& req) {
      const int n = note(req);
      const std::string id = Json::parse(req.body)["llm_req"]["id"];
      route_llm_frame(Json{{"llm_done", {{"id", id}, {"text", answer(n)}, {"tokens", 5}}}});
      return FakeReply{200};
    });
    Json payload{{"session_id", c.sid}, {"share", "work"}, {"inputs", Json::array({"看看屏幕"})}};
    if (c.path != Path::relay) {
      payload["brain"] = {{"source", "local"},
                          {"service",
                           {{"provider_id", "p1"},
                            {"base_url", service_.url() + (c.path == Path::anthropic ? "" : "/v1")},
                            {"model_id", "m1"},
                            {"provider_type", c.path == Path::anthropic ? "anthropic" : "openai"}}}};
    }
    task(std::string("t-") + c.sid, "agent_start", payload);
    const Json report = report_of(std::string("t-") + c.sid);
    ASSERT_EQ(report["status"], "done") << report.dump();
    ASSERT_GE(bodies.size(), 3u);
    ASSERT_TRUE(shot_name_.starts_with(std::string(c.sid) + "-")) << shot_name_;
    ASSERT_EQ(shot_bytes_.substr(1, 3), "PNG");
    const std::string url = "data:image/png;base64," + base64_encode(shot_bytes_);

    std::vector<std::string> second, later;
    data_urls(bodies[1], second);
    for (std::size_t i = 2; i < bodies.size(); ++i) data_urls(bodies[i], later);
    switch (c.path) {
      case Path::openai: {
        EXPECT_EQ(second, std::vector<std::string>{url});
        EXPECT_NE(bodies[1].dump().find(R"("type":"image_url")"), std::string::npos);
        break;
      }
      case Path::anthropic: {
        EXPECT_TRUE(second.empty());
        for (const Json& m : bodies[1]["messages"]) EXPECT_TRUE(m["content"].is_string()) << m.dump();
        break;
      }
      case Path::relay: {
        std::vector<Json> images;
        for (const Json& m : bodies[1]["llm_req"]["messages"]) {
          if (m.contains("images")) images.push_back(m["images"]);
        }
        EXPECT_EQ(images, std::vector<Json>{Json::array({url})});
        break;
      }
    }
    EXPECT_TRUE(later.empty()) << "the deleted picture is not sent";
    ASSERT_TRUE(fetched_.ok()) << fetched_.error();
    EXPECT_EQ(*fetched_, (Json{{"b64", base64_encode(shot_bytes_)}, {"ok", true}}));
    // One line for each later turn.
    EXPECT_EQ(log_lines("任务截图 " + shot_name_),
              std::vector<std::string>(bodies.size() - 2, "任务截图 " + shot_name_ +
                                                              " 读不回（No such file or directory (os error 2)），模型这轮看不见该图"));
  }
}

TEST(ScreenTurnFilesTest, ASessionIdWithABlankIsReadBackForTheTurn) {
  pellix::testing::TempDir node;
  auto saved = save_screen_png(Json{{"b64", base64_encode("png?")}}, node.path(), "a b");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string name = saved->value("image", "");
  const auto entries = collect_task_screenshots(node.path(), {Json{{"role", "tool"}, {"text", "r"}, {"img", name}}});
  EXPECT_EQ(entries, std::vector<Json>{(Json{{"role", "tool"},
                                             {"text", "r"},
                                             {"images", {"data:image/png;base64," + base64_encode("png?")}}})});
}

}  // namespace
}  // namespace pellix::node::agent::testing
