// The parts of the runner that later work or other subsystems replace: the
// model turn, the acceptance checks, the git probe, the closing habit, the
// session browser's close, desktop notifications and the tool backends.
// One process-wide set; a test or a subsystem installs its own.
//
// Thread-safety: install/get from any thread; a run keeps the snapshot it took
// at its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "exec-core/src/engine.hpp"
#include "src/base/json.hpp"
#include "src/node/agent/acceptance_checks.hpp"
#include "src/node/agent/brain_choice.hpp"
#include "src/node/agent/commit_habit.hpp"
#include "src/node/agent/session_events.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/cloud/task_report.hpp"
#include "src/node/config.hpp"
#include "src/node/tools/tool_call_ctx.hpp"
#include "src/node/agent/llm_reply.hpp"

namespace pellix::node::agent {

template <class T>
using Task = boost::asio::awaitable<T>;

struct LlmTurnRequest {
  FrameSender uplink;  // the event sink (task_delta, notices)
  std::string session_id;
  std::string system_prompt;
  std::vector<Json> messages;
  std::shared_ptr<ConfigStore> config;
  std::optional<BrainSpec> brain;  // none: the cloud relay
  std::shared_ptr<StopSignal> stop;  // the turn ends at once when it fires
};

struct LlmTurnResult {
  enum class Kind { Reply, Failed, Stopped };
  Kind kind = Kind::Failed;
  LlmReply reply;
  std::string error;
  static LlmTurnResult replied(LlmReply r) { return {Kind::Reply, std::move(r), {}}; }
  static LlmTurnResult failed(std::string e) { return {Kind::Failed, {}, std::move(e)}; }
  static LlmTurnResult stopped() { return {Kind::Stopped, {}, {}}; }
};

struct RunnerTimings {
  BeatTimings beat;
  // Model replies in a row flagged budget-exhausted before the run gives up.
  std::uint32_t max_exhausted_turns = 8;
};

struct RunnerBackends {
  std::function<Task<LlmTurnResult>(LlmTurnRequest)> run_llm_turn;
  std::function<Task<std::vector<exec::CheckOutcome>>(ChecksRequest)> run_checks;
  // None (no project folder) answers a state without repository.
  std::function<Task<exec::GitState>(std::optional<std::filesystem::path> project_dir, RepoConfig config)> probe_git;
  std::function<Task<HabitResult>(HabitRequest)> run_habit;
  std::function<Task<void>(std::string session_id)> close_session_browser;
  std::function<void(std::string title, std::string body)> notify_desktop;
  // Answers a cloud task; default spawn_report_thread.
  std::function<void(const NodeCtxPtr& ctx, std::string task_id, TaskReport report)> post_report;
  // Empty slots get the runner's locate_in_share, web search, run_cmd, the web
  // fetch and the short-video resolver.
  std::shared_ptr<const tools::ToolBackends> tools;
  // Blocking work of the tools; empty: a pool of the runner's own.
  boost::asio::any_io_executor blocking;
  RunnerTimings timings;
};

// Empty members get the defaults: the acceptance checks, git probe, commit
// habit and model turn (default_run_llm_turn) of this folder; stand-ins for
// the browser close (nothing to close) and notifications (none shown).
void install_runner_backends(RunnerBackends backends);
std::shared_ptr<const RunnerBackends> runner_backends();
RunnerBackends stand_in_runner_backends();

}  // namespace pellix::node::agent
