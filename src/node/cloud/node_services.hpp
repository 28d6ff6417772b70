// What the node core calls of other subsystems (agent task runner, local tools,
// browser automation), behind one process-wide set of hooks. Those subsystems
// link against this library, so the dependency runs their way: each installs
// its functions with install_node_services() at set-up (tests install fakes).
// Members left empty get the defaults: the node core's own prune and
// screenshot fetch, and stand-ins for the rest, which do nothing or fail with
// the system's unknown-operation texts until the app's set-up installs the
// real ones.
//
// Thread-safety: node_services() may be called from any thread; an install
// replaces the whole set atomically, and callers keep the snapshot they took.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

struct NodeServices {
  // Agent task runner. handle_agent_task returns at once; for "agent_start" it
  // spawns its work on the node runtime, whose executor it is handed.
  std::function<void(const NodeCtxPtr& ctx, FrameSender uplink, std::string task_id, std::string type,
                     Json payload, boost::asio::any_io_executor runtime)>
      handle_agent_task;
  std::function<void(const Json& frame)> route_llm_frame;
  std::function<void(bool up)> publish_link_state;
  std::function<void(std::string_view text)> fail_pending_mailboxes;
  std::function<std::vector<std::string>()> list_running_sessions;
  // The node runtime is ending: every session it ran is stopped and
  // unregistered, its browser closed. Returns at once.
  std::function<void()> end_runtime_sessions;
  std::function<void(const std::filesystem::path& node_dir)> prune_saved_sessions;
  std::function<Result<Json>(const std::filesystem::path& node_dir, const Json& payload)> read_screen_file;

  // Local tools: one file operation, on the calling thread.
  std::function<Result<Json>(ConfigStore& store, std::string_view op, const Json& args)> handle_fs_op;

  // Browser automation. The sweep waits until its command has ended;
  // run_browser_task blocks the calling thread while the browser runtime runs it.
  std::function<void(bool kill_all)> sweep_automation_browsers;
  std::function<void()> start_stock_warmup;
  std::function<Result<Json>(std::string_view type, const Json& payload)> run_browser_task;
};

// Replaces the process-wide set; empty members become stand-ins.
void install_node_services(NodeServices services);
std::shared_ptr<const NodeServices> node_services();

// The stand-ins, also for a subsystem that wraps one of them.
NodeServices stand_in_node_services();

}  // namespace pellix::node
