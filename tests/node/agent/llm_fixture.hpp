// Shared set-up of the model-turn tests: a runtime on two threads, the uplink
// queue captured, the relay tables and the local-service queue emptied, the
// node's log lines of this test, and a configuration store pointing at a fake.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/base/json.hpp"
#include "src/net/io_threads.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_round.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"
#include "tests/node/agent/runner_fixture.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent::testing {

// node_log's folder is set once per process: the runner tests' folder, so
// both read the same node.log whichever runs first.
inline std::filesystem::path llm_log_dir() { return log_dir(); }

// Scaled timings: waits that a test lets pass are short, the rest generous.
inline LlmTimings fast_timings() {
  LlmTimings t;
  t.bypass_timeout = std::chrono::milliseconds(3000);
  t.link_wait = std::chrono::milliseconds(3000);
  t.relay_first_frame = std::chrono::milliseconds(5000);
  t.relay_next_frame = std::chrono::milliseconds(5000);
  t.local_first_piece = std::chrono::milliseconds(5000);
  t.local_next_piece = std::chrono::milliseconds(5000);
  t.forward_gap = std::chrono::hours(1);  // coalescing by characters only, unless a test says otherwise
  t.retry_pause_unit = std::chrono::milliseconds(20);
  t.search_wait = std::chrono::milliseconds(5000);
  return t;
}

class LlmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log_start_ = log_text().size();
    reset_relay_tables_for_test();
    uplink_ = FrameQueue::create(io_.io().get_executor());
  }
  void TearDown() override { reset_relay_tables_for_test(); }

  template <class T>
  T run(boost::asio::awaitable<T> work, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return pellix::testing::run_co(io_.io(), std::move(work), limit);
  }

  std::shared_ptr<ConfigStore> config_for(const std::string& base_url, const std::string& token = "tok-1") {
    const auto path = tmp_ / "home-node.toml";
    pellix::testing::write_test_file(path, "[server]\nbase_url = \"" + base_url + "\"\ntoken = \"" + token + "\"\n");
    auto store = make_config_store(path);
    EXPECT_TRUE(load_config(*store).ok());
    return store;
  }

  // Every frame queued on the uplink so far, parsed.
  std::vector<Json> frames() {
    while (auto f = uplink_->try_pop()) {
      auto parsed = parse_json(*f);
      EXPECT_TRUE(parsed.ok()) << *f;
      if (parsed) taken_.push_back(*parsed);
    }
    return taken_;
  }
  // The session events of one session in order: each event object.
  std::vector<Json> events(const std::string& sid) {
    std::vector<Json> out;
    for (const Json& f : frames()) {
      if (!f.contains("session_event")) continue;
      const Json& body = f["session_event"];
      if (body["session_id"] != sid) continue;
      for (const Json& e : body["events"]) out.push_back(e);
    }
    return out;
  }
  // "text" of each task_delta, "<reset>" for a reset, "[kind]" for other kinds.
  std::vector<std::string> delta_trail(const std::string& sid) {
    std::vector<std::string> out;
    for (const Json& e : events(sid)) {
      if (e["kind"] != "task_delta") {
        out.push_back("[" + e["kind"].get<std::string>() + "]");
      } else if (e["data"].value("reset", false)) {
        EXPECT_EQ(e["text"], "");
        EXPECT_EQ(e["data"], (Json{{"reset", true}, {"turn", "answer"}}));
        out.push_back("<reset>");
      } else {
        EXPECT_EQ(e["data"], (Json{{"turn", "answer"}}));
        out.push_back(e["text"].get<std::string>());
      }
    }
    return out;
  }
  // Frames that are not session events (llm_req, web_search_req).
  std::vector<Json> requests_on_link() {
    std::vector<Json> out;
    for (const Json& f : frames()) {
      if (!f.contains("session_event")) out.push_back(f);
    }
    return out;
  }

  static std::string log_text() {
    auto text = read_file(llm_log_dir() / "node.log");
    return text ? *text : std::string();
  }
  // Messages of this test's log lines that contain `needle`.
  std::vector<std::string> log_lines(std::string_view needle) const {
    std::vector<std::string> out;
    const std::string text = log_text().substr(log_start_);
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (line.find(needle) != std::string::npos) {
        const auto cut = line.find("] ");
        out.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
      }
      pos = end + 1;
    }
    return out;
  }

  pellix::testing::TempDir tmp_;
  net::IoThreads io_{2};
  std::shared_ptr<FrameQueue> uplink_;
  std::vector<Json> taken_;
  std::size_t log_start_ = 0;
};

}  // namespace pellix::node::agent::testing
