#include "src/node/cloud/node_services.hpp"

#include <mutex>

#include "src/base/fill_missing.hpp"
#include "src/base/text_template.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/saved_sessions_prune.hpp"
#include "src/node/screen_files.hpp"

namespace pellix::node {

namespace {

std::mutex g_mu;
std::shared_ptr<const NodeServices> g_services;

}  // namespace

NodeServices stand_in_node_services() {
  NodeServices s;
  s.handle_agent_task = [](const NodeCtxPtr&, FrameSender, std::string, std::string, Json,
                            boost::asio::any_io_executor) {};
  s.route_llm_frame = [](const Json&) {};
  s.publish_link_state = [](bool) {};
  s.fail_pending_mailboxes = [](std::string_view) {};
  s.list_running_sessions = [] { return std::vector<std::string>{}; };
  s.end_runtime_sessions = [] {};
  s.prune_saved_sessions = [](const std::filesystem::path& dir) { prune_saved_sessions(dir); };
  s.read_screen_file = [](const std::filesystem::path& dir, const Json& payload) {
    return read_screen_file(dir, payload);
  };
  s.handle_fs_op = [](ConfigStore&, std::string_view op, const Json&) -> Result<Json> {
    return fail(pellix::fill(texts::kStandInUnknownFsOp, op));
  };
  s.sweep_automation_browsers = [](bool) {};
  s.start_stock_warmup = [] {};
  s.run_browser_task = [](std::string_view type, const Json&) -> Result<Json> {
    return fail(pellix::fill(texts::kUnknownTaskType, type));
  };
  return s;
}

void install_node_services(NodeServices s) {
  const NodeServices d = stand_in_node_services();
  fill_missing(s.handle_agent_task, d.handle_agent_task);
  fill_missing(s.route_llm_frame, d.route_llm_frame);
  fill_missing(s.publish_link_state, d.publish_link_state);
  fill_missing(s.fail_pending_mailboxes, d.fail_pending_mailboxes);
  fill_missing(s.list_running_sessions, d.list_running_sessions);
  fill_missing(s.end_runtime_sessions, d.end_runtime_sessions);
  fill_missing(s.prune_saved_sessions, d.prune_saved_sessions);
  fill_missing(s.read_screen_file, d.read_screen_file);
  fill_missing(s.handle_fs_op, d.handle_fs_op);
  fill_missing(s.sweep_automation_browsers, d.sweep_automation_browsers);
  fill_missing(s.start_stock_warmup, d.start_stock_warmup);
  fill_missing(s.run_browser_task, d.run_browser_task);
  auto next = std::make_shared<const NodeServices>(std::move(s));
  std::lock_guard lk(g_mu);
  g_services = std::move(next);
}

std::shared_ptr<const NodeServices> node_services() {
  std::lock_guard lk(g_mu);
  if (!g_services) g_services = std::make_shared<const NodeServices>(stand_in_node_services());
  return g_services;
}

}  // namespace pellix::node
