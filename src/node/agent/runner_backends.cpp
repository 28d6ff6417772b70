#include "src/node/agent/runner_backends.hpp"

#include <mutex>

#include <boost/asio/thread_pool.hpp>

#include "src/base/fill_missing.hpp"
#include "src/node/agent/git_probe.hpp"
#include "src/node/agent/prompt_sections.hpp"
#include "src/node/agent/llm_setup.hpp"
#include "src/node/agent/web_search.hpp"
#include "src/node/tools/douyin_video.hpp"
#include "src/node/tools/run_cmd.hpp"
#include "src/node/tools/screen_tools.hpp"
#include "src/node/tools/web_fetch.hpp"
#include "src/node/agent/texts.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

namespace {

std::mutex g_mu;
std::shared_ptr<const RunnerBackends> g_backends;

asio::any_io_executor own_blocking_pool() {
  static auto* pool = new asio::thread_pool(4);  // never joined: tools may block to the end
  return pool->get_executor();
}

}  // namespace

RunnerBackends stand_in_runner_backends() {
  RunnerBackends b;
  b.run_llm_turn = default_run_llm_turn();
  b.run_checks = [](ChecksRequest req) { return run_acceptance_checks(std::move(req)); };
  b.probe_git = [](std::optional<std::filesystem::path> dir, RepoConfig config) -> Task<exec::GitState> {
    if (!dir) co_return exec::GitState{};
    co_return co_await probe_git_worktree(std::move(*dir), GitTimings{}, config);
  };
  b.run_habit = [](HabitRequest req) { return run_commit_habit(std::move(req)); };
  b.close_session_browser = [](std::string) -> Task<void> { co_return; };
  b.notify_desktop = [](std::string, std::string) {};
  b.post_report = [](const NodeCtxPtr& ctx, std::string task_id, TaskReport report) {
    spawn_report_thread(ctx, std::move(task_id), std::move(report));
  };
  return b;
}

void install_runner_backends(RunnerBackends backends) {
  const RunnerBackends d = stand_in_runner_backends();
  fill_missing(backends.run_llm_turn, d.run_llm_turn);
  fill_missing(backends.run_checks, d.run_checks);
  fill_missing(backends.probe_git, d.probe_git);
  fill_missing(backends.run_habit, d.run_habit);
  fill_missing(backends.close_session_browser, d.close_session_browser);
  fill_missing(backends.notify_desktop, d.notify_desktop);
  fill_missing(backends.post_report, d.post_report);
  if (!backends.blocking) backends.blocking = own_blocking_pool();
  // run_cmd's working folder is the session's project folder, found the runner's way.
  // web_search goes through the cloud link's mailboxes.
  // screen_shot, mouse and keyboard act on DISPLAY; pictures are saved on the blocking pool.
  const auto* t = backends.tools.get();
  if (!t || !t->locate_in_share || !t->web_search || !t->run_cmd || !t->capture_screen || !t->mouse ||
      !t->keyboard || !t->save_screen_png || !t->web_fetch || !t->douyin_video) {
    auto tools = backends.tools ? std::make_shared<tools::ToolBackends>(*backends.tools)
                                : std::make_shared<tools::ToolBackends>();
    if (!tools->locate_in_share) {
      tools->locate_in_share = [](ConfigStore& store, const std::string& share, const std::string& path) {
        return locate_in_share(store, share, path);
      };
    }
    if (!tools->web_search) tools->web_search = make_web_search();
    if (!tools->run_cmd) tools::install_run_cmd(*tools);
    tools::install_screen_tools(*tools, backends.blocking);
    if (!tools->web_fetch) tools->web_fetch = &tools::web_fetch_tool;
    if (!tools->douyin_video) tools->douyin_video = &tools::douyin_video_tool;
    backends.tools = std::move(tools);
  }
  auto next = std::make_shared<const RunnerBackends>(std::move(backends));
  std::lock_guard lk(g_mu);
  g_backends = std::move(next);
}

std::shared_ptr<const RunnerBackends> runner_backends() {
  {
    std::lock_guard lk(g_mu);
    if (g_backends) return g_backends;
  }
  install_runner_backends({});
  std::lock_guard lk(g_mu);
  return g_backends;
}

}  // namespace pellix::node::agent
