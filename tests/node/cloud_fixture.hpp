// Shared set-up of the cloud link tests: a paired node over a temp folder, the
// node services replaced by recorders, node_log lines tapped from standard
// error, and scaled link timings.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/node/cloud/link_session.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/config.hpp"
#include "src/node/node_ctx.hpp"
#include "tests/support/recorder.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node::testing {

using namespace std::chrono_literals;
using pellix::testing::Recorder;

// Copies every line written to standard error into a recorder (and on to the
// real standard error) while it lives. One tap at a time.
class StderrTap {
 public:
  StderrTap() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    saved_ = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    read_fd_ = fds[0];
    reader_ = std::thread([this] {
      std::string pending;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(read_fd_, buf, sizeof buf);
        if (n <= 0) break;
        (void)!::write(saved_, buf, static_cast<size_t>(n));
        pending.append(buf, static_cast<size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          lines_.add(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
    });
  }
  ~StderrTap() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);  // closes the pipe's last write end, which ends the reader
    reader_.join();
    ::close(read_fd_);
    ::close(saved_);
  }

  // node_log messages so far, without the "[node] " tag.
  std::vector<std::string> node_lines() const {
    std::vector<std::string> out;
    for (const auto& l : lines_.all()) {
      if (l.starts_with("[node] ")) out.push_back(l.substr(7));
    }
    return out;
  }
  bool has(const std::string& message) const {
    for (const auto& l : node_lines()) {
      if (l == message) return true;
    }
    return false;
  }
  int count(const std::string& message) const {
    int n = 0;
    for (const auto& l : node_lines()) n += l == message;
    return n;
  }
  int count_prefix(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : node_lines()) n += l.starts_with(prefix);
    return n;
  }
  bool has_prefix(const std::string& prefix) const {
    for (const auto& l : node_lines()) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
  bool wait_for(const std::string& message, std::chrono::milliseconds limit = 5s) const {
    return lines_.wait_until([&](const std::string& l) { return l == "[node] " + message; }, limit);
  }
  // True once `n` lines begin with `prefix`.
  bool wait_for_count(const std::string& prefix, int n, std::chrono::milliseconds limit = 5s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int seen = 0;
      for (const auto& l : node_lines()) seen += l.starts_with(prefix);
      if (seen >= n) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      lines_.wait_for(lines_.size() + 1, 50ms);  // a short slice: a line may land between count and wait
    }
  }
  bool wait_for_prefix(const std::string& prefix, std::chrono::milliseconds limit = 5s) const {
    return lines_.wait_until([&](const std::string& l) { return l.starts_with("[node] " + prefix); }, limit);
  }

 private:
  int saved_ = -1;
  int read_fd_ = -1;
  std::thread reader_;
  Recorder<std::string> lines_;
};

// What the node core handed to the other subsystems.
struct ServiceCalls {
  struct AgentTask {
    std::string id, type;
    Json payload;
    FrameSender uplink;
  };
  Recorder<AgentTask> agent_tasks;
  Recorder<Json> llm_frames;
  Recorder<bool> link_states;
  Recorder<std::string> mailbox_failures;
  std::atomic<int> sweeps{0};
  std::atomic<int> runtime_ends{0};
  std::atomic<int> warmups{0};
  std::mutex mu;
  std::vector<std::string> running_sessions;
};

inline NodeServices recording_services(std::shared_ptr<ServiceCalls> calls) {
  NodeServices s;
  s.handle_agent_task = [calls](const NodeCtxPtr&, FrameSender uplink, std::string id, std::string type, Json payload,
                                boost::asio::any_io_executor) {
    calls->agent_tasks.add({std::move(id), std::move(type), std::move(payload), std::move(uplink)});
  };
  s.route_llm_frame = [calls](const Json& f) { calls->llm_frames.add(f); };
  s.publish_link_state = [calls](bool up) { calls->link_states.add(up); };
  s.fail_pending_mailboxes = [calls](std::string_view t) { calls->mailbox_failures.add(std::string(t)); };
  s.list_running_sessions = [calls] {
    std::lock_guard lk(calls->mu);
    return calls->running_sessions;
  };
  s.end_runtime_sessions = [calls] { ++calls->runtime_ends; };
  s.sweep_automation_browsers = [calls](bool) { ++calls->sweeps; };
  s.start_stock_warmup = [calls] { ++calls->warmups; };
  return s;
}

struct NodeFiles {
  std::string base_url;
  std::string token = "tok-1";
  std::string name = "pc-01";
  bool agent_tasks = true;
  bool browser_tasks = false;
  std::string shares;  // extra TOML appended as is
};

inline std::string node_toml(const NodeFiles& f) {
  return "[server]\nbase_url = \"" + f.base_url + "\"\ntoken = \"" + f.token + "\"\nname = \"" + f.name +
         "\"\n\n[node]\nagent_tasks = " + (f.agent_tasks ? "true" : "false") +
         "\nbrowser_tasks = " + (f.browser_tasks ? "true" : "false") + "\n" + f.shares;
}

inline LinkOptions scaled_link_options() {
  LinkOptions o;
  o.timings.heartbeat = 100ms;
  o.timings.dead_after = 2s;
  o.timings.connect_timeout = 2s;
  o.timings.first_frame_timeout = 2s;
  o.timings.close_timeout = 500ms;
  o.timings.backoff_unit = 1ms;
  o.timings.jitter_unit = std::chrono::microseconds(1);
  o.timings.report.report_timeout = 3s;
  return o;
}

// A paired node over a temp folder with recording services.
class CloudFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = std::make_shared<ServiceCalls>();
    install_node_services(recording_services(calls));
  }
  void TearDown() override { install_node_services({}); }

  NodeCtxPtr make_node(const NodeFiles& files) {
    config_path = dir / "home-node.toml";
    std::ofstream(config_path) << node_toml(files);
    NodeCtxPtr ctx = load_node(config_path);
    EXPECT_TRUE(ctx);
    return ctx;
  }

  StderrTap log;
  pellix::testing::TempDir dir;
  std::filesystem::path config_path;
  std::shared_ptr<ServiceCalls> calls;
};

}  // namespace pellix::node::testing
