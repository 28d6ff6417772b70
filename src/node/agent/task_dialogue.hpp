// The task-dialogue loop of one agent session: builds the engine from the
// payload, the saved dialogue and the configuration, then hands it one input
// per step, turns its events into session events, notifications, saves and
// log lines, and carries out its directives (model turns, tool calls,
// checks, habits, git probes, waits for the user) until it finishes, a stop
// wins a model turn or a user wait, or a model turn fails.
//
// Thread-safety: one loop per session, on the node runtime; other tasks meet
// it only through its RunningSession.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec-core/src/engine.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node::agent {

struct DialogueRun {
  NodeCtxPtr ctx;
  FrameSender uplink;
  Json payload;
  RunningSessionPtr session;
  std::string session_id;
  std::string share;
  std::string path;
  std::shared_ptr<const RunnerBackends> backends;
};

// The AgentOutcome ({tokens, tools, conclusive, landed, land, verify}, or
// {stopped: true, tokens}) or the failure text.
Task<Result<Json>> run_task_dialogue(DialogueRun run);

// Appends each name except "browser.close".
void copy_tool_names(std::vector<std::string>& list, std::initializer_list<std::string_view> names);

// The engine's set-up for the starting messages, the control mode and the lane.
exec::EngineSetup dialogue_engine_setup(std::vector<Json> inputs, bool full_control, bool chat_lane);

}  // namespace pellix::node::agent
