// Drives the real runner through handle_agent_task: a temp node folder with a
// share "work" (project folder "proj"), the uplink queue captured, a scripted
// model behind run_llm_turn, reports and notifications recorded.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/base/json.hpp"
#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/node_log.hpp"
#include "tests/node/agent/node_log_dir.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent::testing {

namespace fs = std::filesystem;

inline std::string tool_call(std::string_view tool, const Json& args = Json::object()) {
  return "{\"tool\":" + dump_json(Json(std::string(tool))) + ",\"args\":" + dump_json(args) + "}";
}

class RunnerFixture : public ::testing::Test {
 protected:
  using Turn = std::function<Task<LlmTurnResult>(LlmTurnRequest)>;

  void SetUp() override {
    (void)log_dir();
    reset_session_tables_for_test();
    fs::create_directories(tmp_ / "share" / "proj");
    fs::create_directories(tmp_ / "outside");
    write_config("");
    auto ctx = std::make_shared<NodeCtx>();
    ctx->name = "test-node";
    ctx->dir = tmp_ / "node";
    fs::create_directories(ctx->dir);
    ctx->store = make_config_store(tmp_ / "home-node.toml");
    ctx_ = ctx;
    uplink_q_ = FrameQueue::create(pool_.get_executor());
    install(RunnerBackends{});
  }
  void TearDown() override {
    for (const auto& id : list_running_sessions()) (void)stop_registered(id);
    pool_.join();
    install_runner_backends({});
  }

  void write_config(const std::string& mode) {
    pellix::testing::write_test_file(tmp_ / "home-node.toml",
                                     "[node]\nmode = \"" + mode + "\"\n[[fs_shares]]\nname = \"work\"\npath = \"" +
                                         (tmp_ / "share").string() + "\"\nmode = \"rw\"\n");
    static long tick = 1000000000;
    const struct timespec t = {tick++, 0};
    const struct timespec times[2] = {t, t};
    ::utimensat(AT_FDCWD, (tmp_ / "home-node.toml").c_str(), times, 0);
  }

  // Backends with the scripted model, the report and notification recorders.
  void install(RunnerBackends b) {
    b.run_llm_turn = [this](LlmTurnRequest req) -> Task<LlmTurnResult> {
      Turn next;
      {
        std::lock_guard lk(mu_);
        requests_.push_back(req.messages);
        brains_.push_back(req.brain);
        cv_.notify_all();
        if (!script_.empty()) {
          next = std::move(script_.front());
          script_.pop_front();
        }
      }
      if (!next) {
        // Out of script: wait for the stop like a slow model.
        co_await stop_requested(req.stop);
        co_return LlmTurnResult::stopped();
      }
      co_return co_await next(std::move(req));
    };
    b.post_report = [this](const NodeCtxPtr&, std::string task_id, TaskReport r) {
      std::lock_guard lk(mu_);
      reports_.emplace_back(std::move(task_id), task_report_json(r));
      cv_.notify_all();
    };
    b.notify_desktop = [this](std::string title, std::string body) {
      std::lock_guard lk(mu_);
      notes_.push_back(title + "|" + body);
      cv_.notify_all();
    };
    b.close_session_browser = [this](std::string sid) -> Task<void> {
      std::lock_guard lk(mu_);
      closed_browsers_.push_back(sid);
      co_return;
    };
    install_runner_backends(std::move(b));
  }

  void reply(std::string text, std::uint64_t tokens = 10, bool exhausted = false) {
    std::lock_guard lk(mu_);
    script_.push_back([text, tokens, exhausted](LlmTurnRequest) -> Task<LlmTurnResult> {
      co_return LlmTurnResult::replied(LlmReply{text, tokens, exhausted, 0});
    });
  }
  void turn(Turn t) {
    std::lock_guard lk(mu_);
    script_.push_back(std::move(t));
  }

  void task(const std::string& task_id, const std::string& type, Json payload) {
    handle_agent_task(ctx_, FrameSender(uplink_q_), task_id, type, std::move(payload), pool_.get_executor());
  }

  // Bounded waits: a broken runner fails the test instead of hanging it.
  Json report_of(const std::string& task_id) {
    std::unique_lock lk(mu_);
    Json out;
    const bool got = cv_.wait_for(lk, std::chrono::seconds(30), [&] {
      for (const auto& [id, r] : reports_) {
        if (id == task_id) {
          out = r;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(got) << "no report for " << task_id;
    return out;
  }
  void wait_turns(std::size_t n) {
    std::unique_lock lk(mu_);
    EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return requests_.size() >= n; }));
  }
  void wait_notes(std::size_t n) {
    std::unique_lock lk(mu_);
    EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return notes_.size() >= n; }));
  }
  // Every frame queued so far, parsed.
  std::vector<Json> frames() {
    while (auto f = uplink_q_->try_pop()) {
      auto parsed = parse_json(*f);
      EXPECT_TRUE(parsed.ok()) << *f;
      if (parsed) taken_.push_back(*parsed);
    }
    return taken_;
  }
  // "kind" or "kind:text" per frame of the session, in order.
  std::vector<std::string> kinds(const std::string& sid) {
    std::vector<std::string> out;
    for (const Json& f : frames()) {
      const Json& body = f["session_event"];
      if (body["session_id"] != sid) continue;
      EXPECT_EQ(body["events"].size(), 1u);
      out.push_back(body["events"][0]["kind"].get<std::string>());
    }
    return out;
  }
  std::vector<Json> events_of(const std::string& sid, std::string_view kind) {
    std::vector<Json> out;
    for (const Json& f : frames()) {
      const Json& body = f["session_event"];
      if (body["session_id"] == sid && body["events"][0]["kind"] == kind) out.push_back(body["events"][0]);
    }
    return out;
  }
  std::vector<std::string> log_lines(const std::string& needle) {
    std::vector<std::string> out;
    auto text = read_file(log_dir() / "node.log");
    if (!text) return out;
    std::size_t pos = 0;
    while (pos < text->size()) {
      auto end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(pos, end - pos);
      if (line.find(needle) != std::string::npos) out.push_back(line.substr(line.find("] ") + 2));
      pos = end + 1;
    }
    return out;
  }
  std::vector<std::vector<Json>> requests() {
    std::lock_guard lk(mu_);
    return requests_;
  }
  fs::path sessions_dir() const { return ctx_->dir / "agent-sessions"; }

  pellix::testing::TempDir tmp_;
  NodeCtxPtr ctx_;
  boost::asio::thread_pool pool_{2};
  std::shared_ptr<FrameQueue> uplink_q_;
  std::vector<Json> taken_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Turn> script_;
  std::vector<std::vector<Json>> requests_;
  std::vector<std::optional<BrainSpec>> brains_;
  std::vector<std::pair<std::string, Json>> reports_;
  std::vector<std::string> notes_;
  std::vector<std::string> closed_browsers_;
};

}  // namespace pellix::node::agent::testing
