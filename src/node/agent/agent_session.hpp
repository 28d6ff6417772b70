// Agent task intake and the session run: handle_agent_task answers the four
// agent tasks of the cloud link, and a started session runs under a guard
// that reports a crash of its run in the run's place.
//
// Thread-safety: handle_agent_task runs on the link's task and returns at
// once; it takes only short locks and answers on report threads.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "src/base/json.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node::agent {

// "agent_start" spawns guard_agent_session on `runtime`; "agent_stop",
// "agent_input" and "agent_brain" act at once; other types are ignored.
void handle_agent_task(const NodeCtxPtr& ctx, FrameSender uplink, std::string task_id, std::string type, Json payload,
                       boost::asio::any_io_executor runtime);

// One session run; never throws: a crash of the run becomes the failure
// "执行位这一轮崩了（{}）" with the exception's message, after the run's
// registration, beat and browser have been released.
Task<void> guard_agent_session(std::string task_id, Json payload, NodeCtxPtr ctx, FrameSender uplink,
                               std::shared_ptr<const RunnerBackends> backends);

// The runtime the sessions ran on is ending: each is stopped (its dialogue and
// beat end at their next wait, if the runtime still gets to run them) and
// unregistered at once; their browsers are closed on a thread of their own.
void end_all_sessions(std::shared_ptr<const RunnerBackends> backends);

// Puts the runner's handle_agent_task, list_running_sessions and
// end_runtime_sessions, the relay
// hooks of the model turns and the file operations of the fs_ tasks into the
// node's hooks, keeping the other hooks as they are. Call before the node starts.
void install_agent_services();

}  // namespace pellix::node::agent
