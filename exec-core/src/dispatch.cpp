// Tool dispatch, the engine-side tools and the gates in front of the runner.
#include "exec-core/src/dispatch.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "exec-core/src/checklist.hpp"
#include "exec-core/src/describe.hpp"
#include "exec-core/src/idle_loop.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/markers.hpp"
#include "exec-core/src/risk.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "exec-core/src/tool_kinds.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::array<std::string_view, 7> kEngineSideTools = {"todo",         "report",        "recall", "ask_user",
                                                              "propose_plan", "propose_habit", "finish_habit"};
constexpr std::size_t kTodoItemsRead = 9;
constexpr std::size_t kReportChars = 500;
constexpr std::size_t kReportPins = 5;
constexpr std::size_t kQuestionChars = 200;
constexpr std::size_t kOptionsMax = 4;
constexpr std::size_t kSummaryChars = 2000;
constexpr std::size_t kHabitSummaryChars = 120;
constexpr std::size_t kHabitInstructionChars = 24;
constexpr std::size_t kHabitScopeChars = 64;
constexpr std::size_t kHabitNoteChars = 300;
constexpr std::size_t kCardCommandChars = 200;
constexpr std::size_t kCardItems = 7;
constexpr std::size_t kCardChars = 400;

// An engine-side answer: fed to the ledger together with the bookkeeping
// members its entry carries (`marks`), or a directive that ends the dispatch
// loop.
struct Answer {
  std::optional<ToolOutcome> outcome;
  std::optional<EngineDirective> directive;
  Json marks = Json::object();
};

Answer ok_text(std::string_view text, Json marks = Json::object()) {
  return {ToolOutcome::success(Json(std::string(text))), std::nullopt, std::move(marks)};
}
Answer fail_text(std::string text) { return {ToolOutcome::failure(std::move(text)), std::nullopt}; }
Answer leave(EngineDirective d) { return {std::nullopt, std::move(d)}; }

std::string trimmed_arg(const Json& args, std::string_view key) {
  return std::string(utf8::trim(json_string_or(args, key)));
}

EngineDirective ask_user_card(Engine& engine, std::string text, std::vector<std::string> options, bool proposal,
                              bool checkpoint) {
  engine.phase = kPhaseUser;
  engine.events.emplace_back(event::Ask{text, options, proposal});
  if (checkpoint) queue_checkpoint(engine);
  return directive::AwaitUser{proposal, std::move(text), std::move(options)};
}

std::vector<std::string> approve_options() {
  return {std::string(texts::kApprove), std::string(texts::kReject)};
}

Answer run_todo(Engine& engine, const Json& args) {
  std::vector<ChecklistItem> items;
  if (const Json* list = json_array(args, "items")) {
    const std::size_t n = std::min(list->size(), kTodoItemsRead);
    for (std::size_t i = 0; i < n; ++i) {
      auto item = parse_checklist_item((*list)[i]);
      if (!item) continue;
      // A check runs as written, so one too long to keep whole is refused.
      if (const std::size_t chars = item->check ? utf8::count_chars(*item->check) : 0; chars > kCheckCommandMaxChars) {
        return fail_text(pellix::fill(texts::kTodoCheckTooLong, i + 1, chars, kCheckCommandMaxChars));
      }
      items.push_back(std::move(*item));
    }
  }
  if (items.empty()) return fail_text(std::string(texts::kTodoEmpty));
  engine.events.emplace_back(event::Plan{checklist_json(items)});
  Json marks{{std::string(kChecklistKey), checklist_items_json(items, kCheckCommandMaxChars)}};
  engine.checklist = std::move(items);
  engine.checklist_set = true;
  pin_latest_assistant(engine, kPinTodo, 1);
  engine.events.emplace_back(event::Progress{progress_snapshot(engine)});
  return ok_text(texts::kTodoUpdated, std::move(marks));
}

Answer run_report(Engine& engine, const Json& args) {
  const MarkerScan scan = find_conclusion_marker(json_string_or(args, "text"));
  std::string text = truncate_chars(utf8::trim(scan.text), kReportChars);
  queue_progress_message(engine, std::move(text));
  pin_latest_assistant(engine, kPinReport, kReportPins);
  return ok_text(texts::kReportShown);
}

Answer run_recall(Engine& engine, const Json& args) {
  const std::uint64_t n = json_u64(args, "n").value_or(1);
  auto recalled = recall_result(engine, n);
  if (!recalled) return fail_text(recalled.error());
  Json marks = Json::object();
  if (recalled->src) marks["src"] = *recalled->src;
  return ok_text(recalled->text, std::move(marks));
}

Answer run_ask_user(Engine& engine, const Json& args) {
  std::string question = truncate_chars(trimmed_arg(args, "question"), kQuestionChars);
  if (question.empty()) return fail_text(std::string(texts::kAskNoQuestion));
  if (engine.asks_used >= kAskLimit) return fail_text(pellix::fill(texts::kAskLimit, kAskLimit));
  if (engine.chat_lane) {
    queue_log(engine, std::string(texts::kLogChatAsk));
    return leave(conclude_task(engine, question, false, {}, false, true));
  }
  engine.asks_used += 1;
  std::vector<std::string> options;
  if (const Json* list = json_array(args, "options")) {
    for (const Json& option : *list) {
      if (options.size() == kOptionsMax) break;
      if (option.is_string()) options.push_back(option.get<std::string>());
    }
    if (options.size() < 2) {
      queue_log(engine, std::string(texts::kLogAskFewOptions));
      return fail_text(std::string(texts::kAskFewOptions));
    }
  }
  engine.pending_reply = pending::Ask{};
  queue_log(engine, std::string(texts::kLogAskPending));
  return leave(ask_user_card(engine, std::move(question), std::move(options), false, true));
}

Answer run_propose_plan(Engine& engine, const Json& args) {
  std::string summary = truncate_chars(trimmed_arg(args, "summary"), kSummaryChars);
  if (engine.chat_lane) return fail_text(std::string(texts::kPlanChatLane));
  if (engine.plan_approved) return fail_text(std::string(texts::kPlanAlreadyApproved));
  if (!engine.risky_task) return fail_text(std::string(texts::kPlanNotRisky));
  if (summary.empty()) return fail_text(std::string(texts::kPlanEmpty));
  if (engine.plan_trips >= kPlanTripLimit) {
    return leave(finish_or_habits(engine, TaskFailed{pellix::fill(texts::kPlanTripsFailed, kPlanTripLimit)}));
  }
  engine.plan_trips += 1;
  engine.pending_reply = pending::PlanApproval{};
  queue_log(engine, pellix::fill(texts::kLogPlanPending, engine.plan_trips));
  return leave(ask_user_card(engine, std::move(summary), approve_options(), true, true));
}

Answer run_propose_habit(Engine& engine, const Json& args) {
  const std::string kind = trimmed_arg(args, "kind");
  std::string summary = truncate_chars(trimmed_arg(args, "summary"), kHabitSummaryChars);
  std::string instruction = truncate_chars(trimmed_arg(args, "instruction"), kHabitInstructionChars);
  std::optional<std::string> scope;
  if (auto raw = json_string(args, "scope_project")) {
    std::string_view trimmed = utf8::trim(*raw);
    if (!trimmed.empty()) scope = truncate_chars(trimmed, kHabitScopeChars);
  }
  if (kind != texts::kHabitKindAutoCommit && kind != texts::kHabitKindInstruction) {
    const std::string kinds = std::string(texts::kHabitKindAutoCommit) + std::string(texts::kHabitKindsJoin) +
                              std::string(texts::kHabitKindInstruction);
    return fail_text(pellix::fill(texts::kHabitUnknownKind, kind, kinds));
  }
  if (engine.habit_proposed) return fail_text(std::string(texts::kHabitAlreadyProposed));
  if (summary.empty()) return fail_text(std::string(texts::kHabitNoSummary));
  if (kind == texts::kHabitKindInstruction && instruction.empty()) {
    return fail_text(std::string(texts::kHabitNoInstruction));
  }
  engine.habit_proposed = true;
  queue_log(engine, std::string(texts::kLogHabitProposed));
  std::optional<std::string> phrase;
  if (!instruction.empty()) phrase = std::move(instruction);
  engine.events.emplace_back(event::HabitAsk{kind, std::move(summary), std::move(phrase), std::move(scope)});
  return ok_text(texts::kHabitProposed);
}

Answer run_finish_habit(Engine& engine, const Json& args) {
  if (!engine.habit_round) return fail_text(std::string(texts::kNoHabitRound));
  std::string note = truncate_chars(trimmed_arg(args, "note"), kHabitNoteChars);
  if (note.empty()) note = std::string(texts::kHabitDefaultNote);
  engine.habit_note = std::move(note);
  return ok_text(texts::kHabitFinished);
}

Answer run_engine_side(Engine& engine, const ToolCall& call) {
  const std::string_view name = call.name;
  if (name == "todo") return run_todo(engine, call.args);
  if (name == "report") return run_report(engine, call.args);
  if (name == "recall") return run_recall(engine, call.args);
  if (name == "ask_user") return run_ask_user(engine, call.args);
  if (name == "propose_plan") return run_propose_plan(engine, call.args);
  if (name == "propose_habit") return run_propose_habit(engine, call.args);
  return run_finish_habit(engine, call.args);
}

void answer_call(Engine& engine, const ToolCall& call, const Answer& answer) {
  LedgerEntry& entry = feed_tool_result(engine, call.name, call.args, *answer.outcome);
  for (const auto& [key, value] : answer.marks.items()) entry[key] = value;
  break_idle_loop(engine, call.name, call.args, *answer.outcome);
}

void refuse(Engine& engine, const ToolCall& call, std::string text, std::string log) {
  const ToolOutcome outcome = ToolOutcome::failure(std::move(text));
  feed_tool_result(engine, call.name, call.args, outcome);
  queue_log(engine, std::move(log));
  break_idle_loop(engine, call.name, call.args, outcome);
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The dangerous-command gate of the command tool: a hit that the user has not
// confirmed for this command becomes the confirmation card, and the call
// waits in pending_reply.
std::optional<EngineDirective> hold_dangerous_command(Engine& engine, ToolCall& call) {
  const std::string command = command_text(call.args);
  const auto hit = match_dangerous_command(command);
  if (!hit) return std::nullopt;
  if (engine.approved_commands.contains(std::string(utf8::trim(command)))) {
    queue_log(engine, pellix::fill(texts::kLogSameShapeConfirmed, *hit));
    return std::nullopt;
  }
  std::string text = pellix::fill(texts::kCommandConfirmCard, *hit, truncate_chars(command, kCardCommandChars));
  queue_log(engine, pellix::fill(texts::kLogCommandHeld, *hit));
  engine.pending_reply = pending::CommandConfirm{std::move(call)};
  return ask_user_card(engine, std::move(text), {std::string(texts::kConfirmRun), std::string(texts::kCancel)}, false,
                       false);
}

bool is_command_call(const Engine& engine, const ToolCall& call) {
  return engine.command_tool && *engine.command_tool == call.name;
}

}  // namespace

bool is_engine_side_tool(std::string_view name) {
  return std::find(kEngineSideTools.begin(), kEngineSideTools.end(), name) != kEngineSideTools.end();
}

bool plan_gate_active(const Engine& engine) {
  return engine.risky_task && !engine.plan_approved && !engine.chat_lane;
}

std::string render_action_card(const Engine& engine, const ToolCall& call) {
  std::string card = pellix::fill(texts::kCardHead, engine.task_title);
  if (engine.checklist && !engine.checklist->empty()) {
    std::vector<std::string> items;
    for (const ChecklistItem& item : *engine.checklist) {
      if (items.size() == kCardItems) break;
      items.push_back(pellix::fill(texts::kCardItem, item.text));
    }
    card += pellix::fill(texts::kCardChecklist, join_texts(items, " "));
  } else {
    card += texts::kCardNoChecklist;
  }
  card += pellix::fill(texts::kCardFirstStep, describe_tool_call(call));
  return truncate_chars(card, kCardChars);
}

EngineDirective issue_approved_call(Engine& engine, ToolCall call) {
  if (is_command_call(engine, call)) {
    if (auto held = hold_dangerous_command(engine, call)) return std::move(*held);
  }
  return issue_tool_call(engine, std::move(call));
}

EngineDirective dispatch_tool_call(Engine& engine) {
  while (!engine.queued_calls.empty()) {
    ToolCall call = std::move(engine.queued_calls.front());
    engine.queued_calls.pop_front();

    if (is_engine_side_tool(call.name)) {
      Answer answer = run_engine_side(engine, call);
      if (answer.directive) return std::move(*answer.directive);
      answer_call(engine, call, answer);
      continue;
    }

    const bool gate = plan_gate_active(engine);
    if (gate && !engine.known_tools.empty() && !contains(engine.known_tools, call.name)) {
      refuse(engine, call, pellix::fill(texts::kUnknownTool, call.name), pellix::fill(texts::kLogUnknownTool, call.name));
      continue;
    }
    if (gate && !is_read_only_tool(call.name)) {
      if (engine.direct_declined) {
        if (engine.plan_bypasses >= kPlanBypassLimit) {
          return finish_or_habits(engine, TaskFailed{std::string(texts::kBypassFailed)});
        }
        engine.plan_bypasses += 1;
        refuse(engine, call, std::string(texts::kDirectDeclinedReminder), std::string(texts::kLogPlanGateBypass));
        continue;
      }
      if (engine.plan_gate_warned) {
        std::string text = render_action_card(engine, call);
        engine.pending_reply = pending::PlanGateCard{std::move(call)};
        queue_log(engine, std::string(texts::kLogPlanGateCard));
        return ask_user_card(engine, std::move(text), approve_options(), true, true);
      }
      engine.plan_gate_warned = true;
      refuse(engine, call, std::string(texts::kPlanGateReminder), std::string(texts::kLogPlanGateRefused));
      continue;
    }

    if (is_command_call(engine, call)) {
      if (engine.chat_lane) {
        refuse(engine, call, std::string(texts::kChatNoCommand), std::string(texts::kLogChatNoCommand));
        continue;
      }
      if (auto held = hold_dangerous_command(engine, call)) return std::move(*held);
    }

    if (is_read_only_tool(call.name)) {
      std::vector<ToolCall> batch;
      batch.push_back(std::move(call));
      while (batch.size() < kBatchMax && !engine.queued_calls.empty() &&
             is_read_only_tool(engine.queued_calls.front().name) &&
             !is_engine_side_tool(engine.queued_calls.front().name)) {
        batch.push_back(std::move(engine.queued_calls.front()));
        engine.queued_calls.pop_front();
      }
      if (batch.size() >= 2) {
        engine.runner_calls = saturating_add<std::uint32_t>(engine.runner_calls, static_cast<std::uint32_t>(batch.size()));
        std::vector<ToolCall> out;
        for (const ToolCall& c : batch) {
          queue_log(engine, pellix::fill(texts::kLogToolCall, describe_tool_call(c)));
          out.push_back(ToolCall{c.name, c.args, 0});
        }
        engine.batch_pending = std::move(batch);
        engine.phase = kPhaseRunner;
        return directive::RunBatch{std::move(out)};
      }
      call = std::move(batch.front());
    }
    return issue_tool_call(engine, std::move(call));
  }
  return end_round(engine);
}

}  // namespace pellix::exec
