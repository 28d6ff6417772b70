#include "src/node/agent/task_dialogue.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "exec-core/src/checks.hpp"
#include "exec-core/src/git_state.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/tool_kinds.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/commit_habit.hpp"
#include "src/node/agent/prompt_sections.hpp"
#include "src/node/agent/saved_dialogues.hpp"
#include "src/node/agent/session_events.hpp"
#include "src/node/agent/task_screenshots.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/tool_dispatch.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace exec;

namespace {

constexpr std::size_t kNotifyBodyChars = 80;
constexpr std::uint64_t kLocalWindowFactor = 3;


template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json check_list_json(const std::vector<CheckOutcome>& outcomes) {
  Json list = Json::array();
  for (const CheckOutcome& o : outcomes) list.push_back(check_outcome_json(o));
  return list;
}

// What stays the same for one dialogue.
struct Loop {
  DialogueRun run;
  const RunnerBackends& b;
  bool chat_lane = false;
  std::string system_prompt;
  std::shared_ptr<SessionActivity> activity = std::make_shared<SessionActivity>();
  std::unique_ptr<ProgressBeat> beat;
  std::optional<Json> land;
  // Every save of one step would write the same final ledger, so a step saves
  // once however many checkpoints it queued.
  bool saved_this_step = false;

  const fs::path& node_dir() const { return run.ctx->dir; }
  void event(std::string_view kind, std::string_view text, Json data) {
    send_session_event(run.uplink, run.session_id, kind, text, std::move(data));
  }
  std::optional<fs::path> project_dir() const { return locate_in_share(*run.ctx->store, run.share, run.path); }
  // Read afresh at every start of git: switching full control off mid-task applies.
  bool full_control_now() const { return !chat_lane && full_control_on(*run.ctx->store); }
  RepoConfig repo_config() const { return full_control_now() ? RepoConfig::kTrusted : RepoConfig::kNeutralised; }
  tools::ToolCallCtx tool_ctx() const {
    tools::ToolCallCtx c;
    c.uplink = run.uplink;
    c.node_dir = node_dir();
    c.session_id = run.session_id;
    c.config = run.ctx->store;
    c.share = run.share;
    c.project_path = run.path;
    c.blocking = b.blocking;
    c.backends = b.tools;
    return c;
  }

  void handle(Engine& engine, EngineEvent& ev) {
    std::visit(Overloaded{
                   [&](event::Message& m) {
                     event("task_message", m.text, std::move(m.data));
                     activity->touch();
                   },
                   [&](event::Tool& t) {
                     event("task_tool", t.detail,
                           Json{{"tool", t.tool}, {"detail", t.detail}, {"ok", t.ok}, {"body", t.body}, {"path", t.path}});
                     activity->touch();
                   },
                   [&](event::Plan& p) { event("task_plan", "", std::move(p.data)); },
                   [&](event::Verify& v) { event("task_verify", "", Json{{"items", check_list_json(v.outcomes)}}); },
                   [&](event::Note& n) { event("task_note", n.text, std::move(n.data)); },
                   [&](event::Ask& a) {
                     event(a.proposal ? "task_proposal" : "task_ask", a.text,
                           Json{{"options", a.options}, {"proposal", a.proposal}});
                     b.notify_desktop(std::string(a.proposal ? texts::kNotifyPlanTitle : texts::kNotifyAskTitle),
                                      std::string(utf8::cut_chars(a.text, kNotifyBodyChars)));
                   },
                   [&](event::HabitAsk& h) {
                     event("task_habit_ask", h.summary,
                           Json{{"kind", h.kind},
                                {"options", Json::array({std::string(texts::kHabitAskConfirm),
                                                         std::string(texts::kHabitAskCancel)})},
                                {"proposal_habit", true},
                                {"params", Json{{"instruction", optional_text(h.instruction)},
                                                {"scope_project", optional_text(h.scope_project)}}}});
                     b.notify_desktop(std::string(texts::kNotifyHabitTitle),
                                      std::string(utf8::cut_chars(h.summary, kNotifyBodyChars)));
                   },
                   [&](event::HabitText& h) {
                     event("task_habit", h.text, Json::object());
                     activity->touch();
                   },
                   [&](event::Progress& p) {
                     activity->set_progress(p.data);
                     activity->touch();
                     event("task_progress", "", std::move(p.data));
                   },
                   [&](event::QuotaNotice&) {},
                   [&](event::Checkpoint&) {
                     if (saved_this_step) return;
                     saved_this_step = true;
                     save_session(node_dir(), run.session_id, run.share, run.path, engine.ledger);
                   },
                   [&](event::Log& l) { node_log(pellix::fill(texts::kEngineLogLine, run.session_id, l.text)); },
               },
               ev);
  }

  Json stop_end(const Engine& engine) {
    save_session(node_dir(), run.session_id, run.share, run.path, engine.ledger);
    event("task_state", "", Json{{"to", "stopped"}});
    beat->stop();
    return Json{{"stopped", true}, {"tokens", engine.tokens_used}};
  }

  Task<std::vector<ToolOutcome>> run_batch(std::vector<ToolCall> calls) {
    if (calls.empty()) co_return std::vector<ToolOutcome>{};
    // Every call runs at once; the outcomes keep the order of the calls.
    struct Shared {
      std::mutex mu;
      std::vector<ToolOutcome> outcomes;
      std::size_t left = 0;
      explicit Shared(asio::any_io_executor ex) : done(std::move(ex)) {}
      Doorbell done;
    };
    auto ex = co_await asio::this_coro::executor;
    auto shared = std::make_shared<Shared>(ex);
    shared->outcomes.resize(calls.size());
    shared->left = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      asio::co_spawn(ex, tools::dispatch_agent_tool(tool_ctx(), calls[i].name, calls[i].args),
                     [shared, i](std::exception_ptr ep, ToolOutcome out) {
                       bool last = false;
                       {
                         std::lock_guard lk(shared->mu);
                         shared->outcomes[i] = ep ? ToolOutcome::failure(std::string(texts::kBatchCallCrashed)) : std::move(out);
                         last = --shared->left == 0;
                       }
                       if (last) shared->done.ring();
                     });
    }
    for (;;) {
      {
        std::lock_guard lk(shared->mu);
        if (shared->left == 0) break;
      }
      co_await shared->done.wait();
    }
    co_return std::move(shared->outcomes);
  }
};

}  // namespace

void copy_tool_names(std::vector<std::string>& list, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n != "browser.close") list.emplace_back(n);
  }
}

EngineSetup dialogue_engine_setup(std::vector<Json> inputs, bool full_control, bool chat_lane) {
  EngineSetup s;
  s.inputs = std::move(inputs);
  s.write_tools = {"write_file"};
  s.outward_tools = {"web_search", "web_fetch", "screen_shot"};
  s.known_tools = {"read_file", "list_files", "search",     "write_file", "mkdir",
                   "delete",    "rename",     "web_search", "web_fetch",  "screen_shot"};
  if (full_control) {
    s.write_tools.push_back("run_cmd");
    copy_tool_names(s.outward_tools, {"browser.open", "browser.read", "browser.click", "browser.type", "browser.key",
                                      "browser.screenshot"});
    copy_tool_names(s.known_tools, {"run_cmd", "mouse", "keyboard", "douyin.video"});
    copy_tool_names(s.known_tools, {"browser.open", "browser.read", "browser.click", "browser.type", "browser.key",
                                    "browser.screenshot", "browser.close"});
    s.command_tool = "run_cmd";
  }
  s.task_lane = !chat_lane;
  s.full_control = full_control;
  return s;
}

Task<Result<Json>> run_task_dialogue(DialogueRun run) {
  auto ex = co_await asio::this_coro::executor;
  Loop loop{run, *run.backends};
  const std::string& sid = run.session_id;
  const Json& payload = run.payload;

  // Set-up: saved dialogue, the task's inputs, then inputs parked before the start.
  std::vector<Json> fresh;
  if (const Json* inputs = json_array(payload, "inputs")) {
    for (const Json& item : *inputs) fresh.push_back(build_user_input(item));
  }
  for (Json& m : take_parked_inputs(sid)) fresh.push_back(std::move(m));
  std::vector<Json> starting = load_session_messages(loop.node_dir(), sid);
  for (Json& m : fresh) starting.push_back(std::move(m));
  save_session(loop.node_dir(), sid, run.share, run.path, starting);
  loop.event("task_state", "", Json{{"to", "running"}});

  std::vector<HabitSpec> habits;
  if (const Json* list = json_array(payload, "habits")) {
    for (const Json& item : *list) {
      if (auto h = read_habit_spec(item)) habits.push_back(std::move(*h));
    }
  }
  loop.chat_lane = json_string(payload, "kind") == std::string(texts::kChatKind);
  const bool full_control = !loop.chat_lane && full_control_on(*run.ctx->store);
  loop.system_prompt = build_agent_tool_prompt(AgentPromptRequest{run.share, run.path, full_control,
                                                                   json_string(payload, "hint"),
                                                                   json_string(payload, "parallel"), loop.chat_lane});

  Engine engine = engine_new(dialogue_engine_setup(std::move(starting), full_control, loop.chat_lane));
  engine.chat_lane = loop.chat_lane;
  engine_set_habits(engine, std::move(habits));
  if (run.session->current_brain()) {
    engine.ctx_high *= kLocalWindowFactor;
    engine.ctx_target *= kLocalWindowFactor;
    engine.ctx_hold_max *= kLocalWindowFactor;
    engine.ctx_slack *= kLocalWindowFactor;
    node_log(pellix::fill(texts::kBigWindowLog, sid, engine.ctx_high));
  }
  loop.beat = ProgressBeat::start(ex, sid, run.session->stop, loop.activity, run.uplink, loop.b.timings.beat);

  std::uint32_t exhausted_in_a_row = 0;
  EngineInput input = input::Begin{};
  for (;;) {
    if (std::vector<Json> arrived = run.session->take_inbox(); !arrived.empty()) {
      engine_push_messages(engine, std::move(arrived));
    }
    EngineDirective next = engine_step(engine, std::move(input));
    loop.saved_this_step = false;
    for (EngineEvent& ev : take_events(engine)) loop.handle(engine, ev);

    if (auto* call = std::get_if<directive::CallModel>(&next)) {
      std::vector<Json> messages = collect_task_screenshots(loop.node_dir(), std::move(call->view));
      const auto started = std::chrono::steady_clock::now();
      std::optional<BrainSpec> brain = run.session->current_brain();
      const bool cloud = !brain;
      // Named first: g++ 12 mishandles aggregate temporaries inside co_await.
      LlmTurnRequest req{run.uplink,      sid, loop.system_prompt, std::move(messages), run.ctx->store,
                         std::move(brain), run.session->stop};
      LlmTurnResult turn = co_await loop.b.run_llm_turn(std::move(req));
      if (turn.kind == LlmTurnResult::Kind::Stopped) co_return loop.stop_end(engine);
      if (turn.kind == LlmTurnResult::Kind::Failed) {
        loop.beat->stop();
        co_return fail(std::move(turn.error));
      }
      LlmReply& r = turn.reply;
      if (cloud) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char secs_text[32];
        std::snprintf(secs_text, sizeof secs_text, "%.1f", secs);
        node_log(pellix::fill(texts::kCloudTurnLog, sid, utf8::count_chars(r.text), std::string_view(secs_text),
                              r.tokens, r.cached_tokens));
      }
      // A model that flags every reply as over budget would keep the loop turning.
      exhausted_in_a_row = r.budget_exhausted ? exhausted_in_a_row + 1 : 0;
      if (exhausted_in_a_row >= loop.b.timings.max_exhausted_turns) {
        loop.beat->stop();
        co_return fail(pellix::fill(texts::kBudgetLoopEnded, loop.b.timings.max_exhausted_turns));
      }
      input = input::ModelReply{std::move(r.text), r.tokens, r.cached_tokens, r.budget_exhausted};
    } else if (auto* tool = std::get_if<directive::RunTool>(&next)) {
      tools::ToolCallCtx tctx = loop.tool_ctx();
      ToolOutcome out = co_await tools::dispatch_agent_tool(std::move(tctx), tool->call.name, tool->call.args);
      if (!is_read_only_tool(tool->call.name)) {
        append_audit_line(loop.node_dir(), sid, tool->call.name, tool->call.args, out.ok);
      }
      input = input::ToolResult{std::move(out)};
    } else if (auto* batch = std::get_if<directive::RunBatch>(&next)) {
      std::vector<ToolOutcome> outcomes = co_await loop.run_batch(std::move(batch->calls));
      input = input::BatchResults{std::move(outcomes)};
    } else if (auto* checks = std::get_if<directive::RunChecks>(&next)) {
      ChecksRequest req;
      req.project_dir = loop.project_dir();
      req.node_dir = loop.node_dir();
      req.share = run.share;
      req.project_path = run.path;
      req.full_control = [&loop] { return loop.full_control_now(); };  // loop outlives the checks
      req.level = checks->level;
      req.checks = std::move(checks->checks);
      req.deliverables = std::move(checks->deliverables);
      std::vector<CheckOutcome> outcomes = co_await loop.b.run_checks(std::move(req));
      input = input::ChecksDone{std::move(outcomes)};
    } else if (std::holds_alternative<directive::AwaitUser>(next)) {
      std::optional<Json> reply = co_await wait_user_input(run.session);
      if (!reply) co_return loop.stop_end(engine);
      input = input::UserReply{std::string(utf8::trim(json_string_or(*reply, "text")))};
    } else if (auto* habit = std::get_if<directive::RunHabit>(&next)) {
      HabitRequest req{std::move(habit->habit), loop.project_dir(), habit_task_title(engine.ledger),
                       loop.repo_config()};
      HabitResult done = co_await loop.b.run_habit(std::move(req));
      input = input::HabitDone{std::move(done.note), done.ran, done.succeeded};
    } else if (std::holds_alternative<directive::ProbeGit>(next)) {
      GitState state = co_await loop.b.probe_git(loop.project_dir(), loop.repo_config());
      loop.land = git_state_json(state);
      input = std::move(state);
    } else {
      auto& finish = std::get<directive::Finish>(next);
      loop.beat->stop();
      if (auto* failed = std::get_if<TaskFailed>(&finish.outcome)) co_return fail(std::move(failed->text));
      const auto& done = std::get<TaskDone>(finish.outcome);
      co_return Json{{"tokens", done.tokens},
                     {"tools", done.tools},
                     {"conclusive", done.conclusive},
                     {"landed", done.landed},
                     {"land", loop.land ? *loop.land : Json(nullptr)},
                     {"verify", check_list_json(done.verify)}};
    }
  }
}

}  // namespace pellix::node::agent
