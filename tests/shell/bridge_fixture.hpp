// The page-command bridge in-process with every command of the program, over
// the test's own folders: a scripted folder picker, a recording file opener,
// a settable Douyin login and profile reset, and recording node services.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "src/base/files.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/node_log.hpp"
#include "src/platform/credential_store.hpp"
#include "src/shell/bridge/app_commands.hpp"
#include "tests/support/recorder.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell::bridge {

inline constexpr std::uint16_t kFixturePort = 9117;

inline app::CallSite main_page() { return app::CallSite{"", "main", "main", "http://127.0.0.1:9117/", false}; }
inline app::CallSite pip_page() {
  return app::CallSite{"", "browser-pip", "browser-pip", "pellix://localhost/pip.html", true};
}

// node.log of the test process: the node folder is set once per process.
inline const std::filesystem::path& process_log_dir() {
  static testing::TempDir dir("pellix-log-");
  static const bool set = node::set_node_dir(dir.path());
  (void)set;
  return dir.path();
}

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    process_log_dir();
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    auto authority = resolve_capability(app::app_capability(kFixturePort), app::permission_manifests());
    ASSERT_TRUE(authority.ok());
    state_ = std::make_shared<NodeUiState>(
        NodeUiState{node::make_config_store(dir_.path() / "home-node.toml"), dir_.path(), dir_.path(), ""});
    BridgeDeps deps;
    deps.authority = std::make_shared<const app::CommandAuthority>(std::move(*authority));
    deps.run_async = [this](std::function<void()> job) {
      std::lock_guard<std::mutex> lock(pending_mu_);
      pending_.push_back(std::move(job));
    };
    deps.state = [this]() -> std::shared_ptr<const NodeUiState> { return managed_ ? state_ : nullptr; };
    bridge_ = std::make_unique<CommandBridge>(std::move(deps));
    AppCommandDeps commands;
    commands.credentials = platform::make_memory_credential_store("com.orvane.pellix");
    commands.autostart = platform::AutostartEntry{"com.orvane.pellix", "Pellix", "/usr/bin/true", dir_.path() / "autostart"};
    commands.open_pip_window = [this](const CommandArgs&, Responder answer) {
      ++pip_opens_;
      answer(Json{{"ok", true}});
    };
    commands.node_join = [this](std::string_view origin, const std::filesystem::path& dir,
                                std::string_view token) -> Result<bool> {
      joins_.push_back({std::string(origin), dir, std::string(token), std::this_thread::get_id()});
      if (token != "good") return fail("加入失败");
      std::ofstream(dir / "home-node.toml") << "[server]\ntoken = \"node-tok\"\n";
      return true;
    };
    commands.pick_folder = [this](std::string_view title) -> std::optional<std::string> {
      picker_titles_.push_back(std::string(title));
      if (picks_.empty()) return std::nullopt;
      auto next = picks_.front();
      picks_.pop_front();
      return next;
    };
    commands.open_file = [this](const std::filesystem::path& file) -> Status {
      opened_.push_back(file);
      return open_result_;
    };
    commands.reset_douyin_login = [this]() -> Status {
      ++resets_;
      return reset_result_;
    };
    commands.douyin_qr_login = [this]() -> Result<Json> { return login_(); };
    register_app_commands(*bridge_, std::move(commands));

    node::NodeServices services;
    services.sweep_automation_browsers = [sweeps = sweeps_](bool kill_all) {
      sweeps->add({kill_all, std::this_thread::get_id()});
    };
    services.start_stock_warmup = [warmups = warmups_] { ++*warmups; };
    node::install_node_services(std::move(services));
  }
  void TearDown() override { node::install_node_services({}); }

  // Starts the call; its async work runs when the answer is awaited.
  std::future<Result<Json>> start(const std::string& name, Json args = Json::object(), app::CallSite site = main_page(),
                                  bool bytes = false) {
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto got = answer->get_future();
    bridge_->call(BridgeCall{name, std::move(args), bytes, site}, [answers, answer, name](Result<Json> r) {
      if (++*answers == 1) answer->set_value(std::move(r));
      else ADD_FAILURE() << name << " answered twice";
    });
    run_pending();
    return got;
  }
  void run_pending() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> lock(pending_mu_);
        if (pending_.empty()) return;
        job = std::move(pending_.front());
        pending_.pop_front();
      }
      job();
    }
  }
  Result<Json> call(const std::string& name, Json args = Json::object(), app::CallSite site = main_page(),
                    bool bytes = false) {
    auto got = start(name, std::move(args), site, bytes);
    if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return fail("no answer");
    return got.get();
  }
  std::string error_of(const std::string& name, Json args = Json::object(), app::CallSite site = main_page()) {
    auto r = call(name, std::move(args), site);
    return r.ok() ? "(ok) " + dump_json(*r) : r.error();
  }

  std::filesystem::path config_path() const { return dir_.path() / "home-node.toml"; }
  void write_config(std::string_view text) const { std::ofstream(config_path(), std::ios::trunc) << text; }
  std::string config_text() const { return read_file(config_path()).value_or("(missing)"); }
  // The last line of the process's node.log without its time stamp.
  std::string last_log_line() const {
    const std::string text = read_file(process_log_dir() / "node.log").value_or("");
    if (text.empty()) return "";
    const auto end = text.size() - 1;
    const auto start = text.rfind('\n', end - 1);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    const auto cut = line.find("] ");
    return cut == std::string::npos ? line : line.substr(cut + 2);
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  std::shared_ptr<NodeUiState> state_;
  bool managed_ = true;
  std::mutex pending_mu_;
  std::deque<std::function<void()>> pending_;
  std::unique_ptr<CommandBridge> bridge_;
  int pip_opens_ = 0;
  struct Join {
    std::string origin;
    std::filesystem::path dir;
    std::string token;
    std::thread::id thread;
  };
  std::vector<Join> joins_;
  std::deque<std::optional<std::string>> picks_;
  std::vector<std::string> picker_titles_;
  std::vector<std::filesystem::path> opened_;
  Status open_result_;
  int resets_ = 0;
  Status reset_result_;
  std::function<Result<Json>()> login_ = [] { return Result<Json>(Json{{"ok", true}, {"keys", 0}}); };
  struct Sweep {
    bool kill_all;
    std::thread::id thread;
  };
  std::shared_ptr<testing::Recorder<Sweep>> sweeps_ = std::make_shared<testing::Recorder<Sweep>>();
  std::shared_ptr<std::atomic<int>> warmups_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace pellix::shell::bridge
