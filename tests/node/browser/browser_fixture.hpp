// Shared set-up of the browser tests: Debian's chromium with its own temp root
// (so the sweep never meets another test's browsers), fixture host names
// mapped to 127.0.0.1 and every other name to nothing, and scaled timings.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace pellix::node::browser::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr const char* kResolverRules =
    "--host-resolver-rules=MAP stock.test 127.0.0.1, MAP *.stock.test 127.0.0.1, MAP exchange.test 127.0.0.1, "
    "MAP www.douyin.test 127.0.0.1, MAP * ~NOTFOUND";

inline BrowserSettings test_settings(const fs::path& temp_root) {
  BrowserSettings s;
  s.temp_root = temp_root;
  s.extra_flags = {kResolverRules, "--no-proxy-server"};
  s.display = "";  // parked browsers run headless unless a test gives a display
  s.stock_host = "stock.test";
  s.monitor_hosts = {"exchange.test"};
  s.douyin_cookie_domain = ".douyin.test";
  s.timings.launch = 20s;
  s.timings.command = 10s;
  s.timings.load = 10s;
  s.timings.page_function = 10s;
  s.timings.close = 3s;
  s.timings.warmup_load = 10s;
  s.timings.douyin_busy_wait = 1s;
  s.timings.qr_scan = 20s;
  s.timings.qr_poll = 100ms;
  s.timings.sweep_grace = 1s;
  return s;
}

// Processes whose command line names `needle`.
inline std::vector<int> processes_naming(const std::string& needle) {
  std::vector<int> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto cmd = read_file(it->path() / "cmdline", 1u << 20);
    if (cmd.ok() && cmd->find(needle) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

// True once no process names `needle` (helpers end a moment after the browser).
inline bool none_naming(const std::string& needle, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processes_naming(needle).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Entries of the temp root (profiles left behind).
inline std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

// Starts the tests of `filter` in a fresh process of this binary (for state
// that is set once per process) with `env_add` added; its pid, or -1.
inline pid_t spawn_self(const std::string& filter, const std::vector<std::string>& env_add) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--gtest_filter=" + filter;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), env_add.begin(), env_add.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), flag.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return child;
}

// The same, waited for: its exit code.
inline int run_self(const std::string& filter, const std::vector<std::string>& env_add) {
  const pid_t child = spawn_self(filter, env_add);
  if (child < 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Skips a test meant to run only inside run_self.
#define PELLIX_ONLY_AS_CHILD(var) \
  if (!std::getenv(var)) GTEST_SKIP() << "runs in a process of its own"

class BrowserFixture : public ::testing::Test {
 protected:
  void SetUp() override { set_browser_settings(test_settings(root.path())); }
  void TearDown() override { set_browser_settings({}); }

  template <class T>
  Result<T> run(boost::asio::awaitable<Result<T>> work) {
    return run_on_browser_runtime(std::move(work), "crashed");
  }

  pellix::testing::TempDir root{"pellix-browser-test-"};
};

}  // namespace pellix::node::browser::testing
