// Task reports: the HTTP answer to every cloud task (the link carries only the
// ack), and the detached threads that post them.
//
// Thread-safety: every function may be called from any thread; each post uses
// an HTTP client of its own and blocks only its calling thread.
#pragma once

#include <string>
#include <string_view>

#include "src/base/json.hpp"
#include "src/node/cloud/link_timings.hpp"
#include "src/node/node_ctx.hpp"

namespace pellix::node {

struct TaskReport {
  enum class Status { Running, Done, Failed };
  Status status = Status::Running;
  std::string device;  // the node name of NodeCtx
  Json result;         // with Done
  std::string error;   // with Failed

  static TaskReport running(std::string device);
  static TaskReport done(std::string device, Json result);
  static TaskReport failed(std::string device, std::string error);
};

// {"device":…,"status":"running"}, plus `result` (done) or `error` (failed).
Json task_report_json(const TaskReport& report);

// Every byte outside the RFC 3986 unreserved set becomes %XX (upper-case hex).
std::string percent_encode_path_segment(std::string_view text);
// "{base}/node/tasks/{id}/events" with the base as stored and the id encoded.
std::string task_events_url(std::string_view base_url, std::string_view task_id);

// Posts the report (X-Node-Token, JSON body, time limit) and returns when it was
// answered, failed or timed out. Never fails to its caller; a transport failure
// is logged once. Any HTTP status counts as delivered.
void post_task_event(const NodeCtxPtr& ctx, std::string_view task_id, const TaskReport& report,
                     const ReportTimings& timings = {});

// A detached thread that posts one report.
void spawn_report_thread(NodeCtxPtr ctx, std::string task_id, TaskReport report, ReportTimings timings = {});

}  // namespace pellix::node
