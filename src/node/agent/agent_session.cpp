#include "src/node/agent/agent_session.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/prompt_sections.hpp"
#include "src/node/agent/session_events.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/agent/task_dialogue.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/fs_ops.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

namespace {

// How long the closing of ended sessions' browsers may take.
constexpr std::chrono::seconds kBrowserCloseLimit{10};

std::string session_id_of(const Json& payload) { return json_string_or(payload, "session_id"); }

// A control character (a NUL above all) would cut or bend the names of the
// session's saved dialogue, temp file and audit log.
bool has_control_chars(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080..U+009F: C2 80..C2 9F
    if (c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// What the guard needs to release when the run does not get to it.
struct RunTrace {
  RunningSessionPtr registered;
};

void report(const RunnerBackends& b, const NodeCtxPtr& ctx, const std::string& task_id, TaskReport r) {
  b.post_report(ctx, task_id, std::move(r));
}

void report_done(const RunnerBackends& b, const NodeCtxPtr& ctx, const std::string& task_id, Json result) {
  report(b, ctx, task_id, TaskReport::done(ctx->name, std::move(result)));
}

void send_failure_events(const FrameSender& uplink, const std::string& sid, const std::string& e) {
  send_session_event(uplink, sid, "task_failed", e, Json{{"error", e}});
  send_session_event(uplink, sid, "task_state", "", Json{{"to", "failed"}, {"error", e}});
}

void report_end(const RunnerBackends& b, const NodeCtxPtr& ctx, const FrameSender& uplink, const std::string& task_id,
                const std::string& sid, Result<Json> outcome) {
  if (!outcome) {
    const std::string& e = outcome.error();
    send_failure_events(uplink, sid, e);
    report(b, ctx, task_id, TaskReport::failed(ctx->name, e));
    node_log(pellix::fill(texts::kRunFailedLog, sid, e));
    return;
  }
  Json result = std::move(*outcome);
  const std::uint64_t tokens = json_u64(result, "tokens").value_or(0);
  if (json_bool(result, "stopped") == true) {
    report_done(b, ctx, task_id, std::move(result));
    node_log(pellix::fill(texts::kRunStoppedLog, sid, tokens));
    return;
  }
  const Json* land = json_member(result, "land");
  Json state{{"to", "done"},
             {"tools", json_u64(result, "tools").value_or(0)},
             {"conclusive", json_bool(result, "conclusive").value_or(false)},
             {"landed", json_bool(result, "landed").value_or(true)},
             {"land", land ? *land : Json(nullptr)},
             {"verify", Json::array()}};
  if (const Json* verify = json_member(result, "verify")) state["verify"] = *verify;
  send_session_event(uplink, sid, "task_state", "", std::move(state));
  report_done(b, ctx, task_id, std::move(result));
  node_log(pellix::fill(texts::kRunDoneLog, sid, tokens));
}

Task<void> run_agent_session(std::string task_id, Json payload, NodeCtxPtr ctx, FrameSender uplink,
                             std::shared_ptr<const RunnerBackends> backends, std::shared_ptr<RunTrace> trace) {
  const RunnerBackends& b = *backends;
  const std::string sid = session_id_of(payload);
  const std::string share = json_string_or(payload, "share");
  const std::string path = json_string_or(payload, "path");
  if (sid.empty() || share.empty()) {
    report(b, ctx, task_id, TaskReport::failed(ctx->name, std::string(texts::kStartMissingIds)));
    co_return;
  }
  node_log(pellix::fill(texts::kRunStartLog, sid, share, path));
  std::optional<BrainSpec> brain;
  if (auto parked = take_parked_brain(sid)) {
    brain = std::move(*parked);
  } else {
    brain = read_brain_spec(payload);
  }
  auto session = std::make_shared<RunningSession>(co_await asio::this_coro::executor, std::move(brain));
  register_session(sid, session);
  trace->registered = session;

  DialogueRun run{ctx, uplink, payload, session, sid, share, path, backends};
  Result<Json> outcome = co_await run_task_dialogue(std::move(run));

  unregister_session(sid, session);
  trace->registered.reset();
  co_await b.close_session_browser(sid);
  (void)take_parked_inputs(sid);
  report_end(b, ctx, uplink, task_id, sid, std::move(outcome));
}

std::string exception_text(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(texts::kCrashNotStdException);
  }
}

}  // namespace

Task<void> guard_agent_session(std::string task_id, Json payload, NodeCtxPtr ctx, FrameSender uplink,
                               std::shared_ptr<const RunnerBackends> backends) {
  auto trace = std::make_shared<RunTrace>();
  auto ex = co_await asio::this_coro::executor;
  auto [ep] = co_await asio::co_spawn(ex, run_agent_session(task_id, payload, ctx, uplink, backends, trace),
                                      asio::as_tuple(asio::use_awaitable));
  if (!ep) co_return;
  const std::string desc = exception_text(ep);
  const std::string e = pellix::fill(texts::kRunCrashed, desc);
  const std::string sid = session_id_of(payload);
  // The dialogue's beat ended with its frame; the registration and browser are released here.
  if (trace->registered) {
    unregister_session(sid, trace->registered);
    trace->registered.reset();
    try {
      co_await backends->close_session_browser(sid);
    } catch (...) {
    }
    (void)take_parked_inputs(sid);
  }
  if (!sid.empty()) send_failure_events(uplink, sid, e);
  report(*backends, ctx, task_id, TaskReport::failed(ctx->name, e));
  node_log(pellix::fill(texts::kRunPanicLog, sid, desc));
}

void handle_agent_task(const NodeCtxPtr& ctx, FrameSender uplink, std::string task_id, std::string type, Json payload,
                       asio::any_io_executor runtime) {
  auto backends = runner_backends();
  const std::string sid = session_id_of(payload);
  const bool agent_type = type == "agent_start" || type == "agent_stop" || type == "agent_input" || type == "agent_brain";
  if (agent_type && has_control_chars(sid)) {
    report(*backends, ctx, task_id, TaskReport::failed(ctx->name, std::string(texts::kBadSessionId)));
    return;
  }
  if (type == "agent_start") {
    asio::co_spawn(runtime, guard_agent_session(std::move(task_id), std::move(payload), ctx, std::move(uplink), backends),
                   [](std::exception_ptr) {});
    return;
  }
  if (type == "agent_stop") {
    if (!sid.empty()) (void)stop_registered(sid);
    report_done(*backends, ctx, task_id, Json{{"stopped", true}});
    return;
  }
  if (type == "agent_input") {
    auto [text, images] = split_user_input(payload);
    if (sid.empty() || (text.empty() && images.empty())) {
      report_done(*backends, ctx, task_id, Json{{"skipped", true}});
      return;
    }
    Json message = build_user_message(std::move(text), std::move(images));
    if (!deliver_registered(sid, message)) park_input(sid, std::move(message));
    report_done(*backends, ctx, task_id, Json{{"delivered", true}});
    return;
  }
  if (type == "agent_brain") {
    std::optional<BrainSpec> brain = read_brain_spec(payload);
    if (sid.empty()) {
      report(*backends, ctx, task_id, TaskReport::failed(ctx->name, std::string(texts::kBrainNoSessionId)));
      return;
    }
    if (!rebrain_registered(sid, brain)) park_brain(sid, std::move(brain));
    report_done(*backends, ctx, task_id, Json{{"delivered", true}});
  }
}

void end_all_sessions(std::shared_ptr<const RunnerBackends> backends) {
  std::vector<std::string> ids;
  for (auto& [sid, session] : take_all_sessions()) {
    session->stop->request();
    (void)take_parked_inputs(sid);
    ids.push_back(sid);
  }
  if (ids.empty()) return;
  try {
    std::thread([backends = std::move(backends), ids = std::move(ids)] {
      asio::io_context io;
      for (const std::string& sid : ids) {
        asio::co_spawn(io, backends->close_session_browser(sid), [](std::exception_ptr) {});
      }
      io.run_for(kBrowserCloseLimit);
    }).detach();
  } catch (const std::system_error&) {
    // the browsers go with the browser runtime
  }
}

void install_agent_services() {
  NodeServices s = *node_services();
  s.handle_agent_task = [](const NodeCtxPtr& ctx, FrameSender uplink, std::string task_id, std::string type,
                           Json payload, asio::any_io_executor runtime) {
    handle_agent_task(ctx, std::move(uplink), std::move(task_id), std::move(type), std::move(payload),
                      std::move(runtime));
  };
  s.list_running_sessions = [] { return list_running_sessions(); };
  s.end_runtime_sessions = [] { end_all_sessions(runner_backends()); };
  add_relay_services(s);  // the relay replies and link state reach the model turns
  s.handle_fs_op = [](ConfigStore& store, std::string_view op, const Json& args) {
    return tools::handle_fs_op(store, op, args);
  };
  install_node_services(std::move(s));
}

}  // namespace pellix::node::agent
