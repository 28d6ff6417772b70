// The thread of one cloud task that is not an agent task: file operations,
// the screenshot fetch and the browser fetch tasks. It posts a "running"
// report, does the work, and posts "done" or "failed".
//
// Thread-safety: each task gets a detached thread of its own; nothing is
// tracked, and a task that arrives twice runs twice.
#pragma once

#include <string>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/cloud/link_timings.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

// The work of one task by type, on the calling thread ("fs_" prefix first,
// then exact types). Browser types are refused unless browser tasks are on.
Result<Json> run_task_work(const NodeCtxPtr& ctx, const std::string& type, const Json& payload);

// The whole thread body: running report, work, final report and its log line.
void run_node_task(const NodeCtxPtr& ctx, const std::string& task_id, const std::string& type, const Json& payload,
                   const ReportTimings& timings = {});

void spawn_task_thread(NodeCtxPtr ctx, std::string task_id, std::string type, Json payload,
                       ReportTimings timings = {});

}  // namespace pellix::node
