#include "src/node/cloud/task_report.hpp"

#include <thread>

#include "src/base/text_template.hpp"
#include "src/net/http_client.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node {

TaskReport TaskReport::running(std::string device) {
  TaskReport r;
  r.device = std::move(device);
  return r;
}

TaskReport TaskReport::done(std::string device, Json result) {
  TaskReport r;
  r.status = Status::Done;
  r.device = std::move(device);
  r.result = std::move(result);
  return r;
}

TaskReport TaskReport::failed(std::string device, std::string error) {
  TaskReport r;
  r.status = Status::Failed;
  r.device = std::move(device);
  r.error = std::move(error);
  return r;
}

Json task_report_json(const TaskReport& report) {
  Json j = Json::object();
  j["device"] = report.device;
  switch (report.status) {
    case TaskReport::Status::Running:
      j["status"] = texts::kStatusRunning;
      break;
    case TaskReport::Status::Done:
      j["status"] = texts::kStatusDone;
      j["result"] = report.result;
      break;
    case TaskReport::Status::Failed:
      j["status"] = texts::kStatusFailed;
      j["error"] = report.error;
      break;
  }
  return j;
}

std::string percent_encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string task_events_url(std::string_view base_url, std::string_view task_id) {
  return pellix::fill("{}/node/tasks/{}/events", base_url, percent_encode_path_segment(task_id));
}

void post_task_event(const NodeCtxPtr& ctx, std::string_view task_id, const TaskReport& report,
                     const ReportTimings& timings) {
  const RawCfg cfg = cached_config(*ctx->store);
  net::HttpClientRequest req;
  req.method = "POST";
  req.url = task_events_url(cfg.server.base_url, task_id);
  req.headers = {{"X-Node-Token", cfg.server.token}, {"Content-Type", "application/json"}};
  req.body = dump_json(task_report_json(report));
  req.timeout = timings.report_timeout;
  const net::HttpClient client;
  auto res = client.perform(req);
  if (!res.ok()) node_log(pellix::fill(texts::kReportFailed, task_id, res.error()));
}

void spawn_report_thread(NodeCtxPtr ctx, std::string task_id, TaskReport report, ReportTimings timings) {
  std::thread([ctx = std::move(ctx), id = std::move(task_id), report = std::move(report), timings] {
    post_task_event(ctx, id, report, timings);
  }).detach();
}

}  // namespace pellix::node
