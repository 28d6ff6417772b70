// engine_step: one input in, one directive out.
#include "exec-core/src/step.hpp"

#include <exception>
#include <new>
#include <utility>

#include "exec-core/src/budget.hpp"
#include "exec-core/src/checks.hpp"
#include "exec-core/src/closing.hpp"
#include "exec-core/src/describe.hpp"
#include "exec-core/src/dispatch.hpp"
#include "exec-core/src/habits.hpp"
#include "exec-core/src/idle_loop.hpp"
#include "exec-core/src/landing.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/markers.hpp"
#include "exec-core/src/parse.hpp"
#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

// Limit in characters for the prose shown beside tool calls. truncate_chars adds its mark after
// the cut, so the shown message can be slightly longer.
constexpr std::size_t kProgressChars = 4000;
constexpr std::size_t kReplyAnswerChars = 400;
constexpr std::uint32_t kStartGateMax = 1;  // the gate passes once it fired twice

bool starts_gate_free(const Engine& engine, const std::vector<ToolCall>& calls) {
  bool all_engine_side = true;
  for (const ToolCall& call : calls) {
    if (call.name == "todo") return true;
    if (!is_engine_side_tool(call.name)) all_engine_side = false;
  }
  if (all_engine_side || engine.checklist_set || engine.chat_lane || engine.start_gate_count > kStartGateMax) {
    return true;
  }
  // Counted in characters. With start_gate_chars at 200, a task text of 199 passes and one of 200
  // is held.
  return utf8::count_chars(task_text_of(engine.ledger)) < engine.start_gate_chars;
}

// Also serves calls that did not run: on_user_reply queues a cancelled or unapproved call here
// with ok false.
void queue_tool_event(Engine& engine, const ToolCall& call, std::string body, bool ok) {
  engine.events.emplace_back(
      event::Tool{call.name, describe_tool_call(call), std::move(body), written_path(call.name, call.args), ok});
}

// Books one runner result. on_tool_result and on_batch_results both go through here, so a result
// gets the same ledger entry, changed mark, event and idle-loop check whichever way it arrived.
void take_outcome(Engine& engine, const ToolCall& call, const ToolOutcome& outcome) {
  LedgerEntry& entry = feed_tool_result(engine, call.name, call.args, outcome);
  // Remembered for a resumed dialogue: engine_new reads made_changes back from it.
  if (outcome.ok && is_changing_call(engine, call)) entry[std::string(kChangedKey)] = true;
  queue_tool_event(engine, call, tool_body_text(outcome), outcome.ok);
  break_idle_loop(engine, call.name, call.args, outcome);
}

// Usage is added before any branch, so a turn is charged even when it ends in a closing report or
// at the start gate. Without calls the stripped text goes to close_turn; with calls the reply must
// pass the gate before dispatch.
EngineDirective on_model_reply(Engine& engine, const input::ModelReply& reply) {
  engine.tokens_used = saturating_add(engine.tokens_used, reply.tokens);
  engine.window_cached_tokens = saturating_add(engine.window_cached_tokens, reply.cached_tokens);
  // The flag is raised but not lowered here: a later reply without it leaves the earlier one in
  // force.
  if (reply.budget_exhausted) engine.budget_exhausted = true;
  if (engine.phase == kPhaseBudgetReport) return budget_closing_report(engine, reply.text);

  ParsedReply parsed = parse_tool_calls(reply.text);
  if (parsed.calls.empty()) {
    std::string stripped = strip_tool_markup(reply.text);
    engine.ledger.push_back(Json{{"role", "assistant"}, {"text", stripped}});
    return close_turn(engine, stripped);
  }
  // Splitting at the first call means that just the prose before it can be shortened; the calls
  // stay in the ledger as written. front() is valid because the empty case has returned above.
  engine.ledger.push_back(Json{
      {"role", "assistant"},
      {"text", clip_prose(reply.text, static_cast<std::size_t>(parsed.calls.front().offset), kOverLongChars)}});
  // A reply with calls ends a run of text-only or overlong turns, so both counts start again, even
  // if the start gate then holds the calls.
  engine.textonly_turns = 0;
  engine.long_text_turns = 0;
  const std::string display = strip_tool_markup(parsed.lead_text);
  if (!display.empty()) {
    // Just the text of the scan is used. A conclusion marker written beside tool calls therefore
    // closes nothing on this path.
    const MarkerScan scan = find_conclusion_marker(display);
    queue_progress_message(engine, std::string(utf8::trim(truncate_chars(scan.text, kProgressChars))));
  }
  // A held reply loses its calls, since queued_calls is filled further down. The reminder asks the
  // model to issue them again after the checklist.
  if (!starts_gate_free(engine, parsed.calls)) {
    engine.start_gate_count = saturating_add<std::uint32_t>(engine.start_gate_count, 1);
    append_user_entry(engine, std::string(texts::kStartGateReminder));
    queue_log(engine, std::string(texts::kLogStartGate));
    queue_checkpoint(engine);
    return end_round(engine);
  }
  // Replaces the queue instead of adding to it. The calls are moved last because the clip offset
  // and the gate still read them above.
  engine.queued_calls.assign(std::make_move_iterator(parsed.calls.begin()),
                             std::make_move_iterator(parsed.calls.end()));
  return dispatch_tool_call(engine);
}

// A result that no call is waiting for is not booked; it just ends the round.
EngineDirective on_tool_result(Engine& engine, const input::ToolResult& result) {
  if (!engine.pending_call) return end_round(engine);
  const ToolCall call = std::move(*engine.pending_call);
  // Moving the call out does not empty pending_call. Without the reset a second result would be
  // booked for the same call.
  engine.pending_call.reset();
  take_outcome(engine, call, result.outcome);
  return dispatch_tool_call(engine);
}

// Pairs calls and outcomes by position, so the runner must keep the order. On a mismatch the
// shorter list sets the count: with 4 calls and 3 outcomes the first three are booked.
EngineDirective on_batch_results(Engine& engine, const input::BatchResults& results) {
  std::vector<ToolCall> calls = std::move(engine.batch_pending);
  engine.batch_pending.clear();
  if (results.outcomes.size() != calls.size()) {
    queue_log(engine, pellix::fill(texts::kLogBatchMismatch, calls.size(), results.outcomes.size()));
  }
  const std::size_t n = std::min(calls.size(), results.outcomes.size());
  for (std::size_t i = 0; i < n; ++i) take_outcome(engine, calls[i], results.outcomes[i]);
  return dispatch_tool_call(engine);
}

std::size_t failed_count(const std::vector<CheckOutcome>& outcomes) {
  std::size_t n = 0;
  for (const CheckOutcome& o : outcomes) n += o.ok ? 0 : 1;
  return n;
}

// Takes and resets the pending level and the held checks before any branch. A repeated ChecksDone
// thus finds kNoCheckPending and ends the round, and held checks cannot slip into a later run.
EngineDirective on_checks_done(Engine& engine, const input::ChecksDone& done) {
  const std::uint8_t level = engine.check_pending;
  engine.check_pending = kNoCheckPending;
  std::vector<CheckOutcome> outcomes = done.outcomes;
  std::vector<CheckOutcome> held = std::move(engine.held_checks);
  engine.held_checks.clear();
  if (level == kNoCheckPending) return end_round(engine);

  // A quick check does not close the task. Red adds a reminder and an event for the next turn;
  // green or an empty result leaves just a log line.
  if (level == kLevelQuick) {
    if (outcomes.empty()) {
      queue_log(engine, std::string(texts::kLogQuickSkipped));
    } else if (failed_count(outcomes) > 0) {
      // Must come before the next line, which moves outcomes into the event.
      append_user_entry(engine, quick_check_failed_reminder(outcomes));
      engine.events.emplace_back(event::Verify{std::move(outcomes)});
      queue_log(engine, std::string(texts::kLogQuickRed));
      queue_checkpoint(engine);
    } else {
      queue_log(engine, std::string(texts::kLogQuickGreen));
    }
    return end_round(engine);
  }

  // Checklist commands the engine held back count as failed checks.
  outcomes.insert(outcomes.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
  // Copied, not moved: the count, the reminder and the closing calls below still need the
  // outcomes.
  engine.events.emplace_back(event::Verify{outcomes});
  const std::size_t failed = failed_count(outcomes);
  if (failed == 0) {
    std::string text = std::move(engine.held_reply);
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    engine.held_reply.clear();
    return landing_gate(engine, text, true, std::move(outcomes), true);
  }
  // No runner call since the last bounce means the model answered the reminder with words alone.
  // Bounced at 12 and still at 12 concludes the task as not conclusive; at 13 it is bounced again.
  if (engine.last_bounce_at == engine.runner_calls) {
    queue_log(engine, std::string(texts::kLogAcceptanceNoAction));
    std::string text = std::move(engine.held_reply);
    engine.held_reply.clear();
    return conclude_task(engine, text, false, std::move(outcomes), true, true);
  }
  engine.last_bounce_at = engine.runner_calls;
  std::string reminder = acceptance_failed_reminder(outcomes);
  // In the budget closing turn the reminder travels with the renewed window instead of being
  // appended here.
  if (engine.budget_closing) {
    queue_log(engine, std::string(texts::kLogBudgetAcceptanceRed));
    return renew_quota_window(engine, std::move(reminder));
  }
  append_user_entry(engine, std::move(reminder));
  queue_log(engine, pellix::fill(texts::kLogAcceptanceRed, failed));
  queue_checkpoint(engine);
  return end_round(engine);
}

// The kind of pending reply decides how the text is read. It is taken out first, so the dispatch
// at the end of a branch can leave a new question pending.
EngineDirective on_user_reply(Engine& engine, const input::UserReply& reply) {
  if (!engine.pending_reply) return end_round(engine);
  PendingReply waiting = std::move(*engine.pending_reply);
  engine.pending_reply.reset();
  const std::string& answer = reply.text;
  // For the ledger only; the comparisons below use the whole answer.
  const std::string cut = truncate_chars(answer, kReplyAnswerChars);

  if (std::holds_alternative<pending::Ask>(waiting)) {
    append_user_entry(engine, std::string(texts::kPrefixUserAnswer) + cut);
    queue_log(engine, std::string(texts::kLogAskAnswered));
    queue_checkpoint(engine);
    return dispatch_tool_call(engine);
  }
  if (std::holds_alternative<pending::PlanApproval>(waiting)) {
    append_user_entry(engine, std::string(texts::kPrefixPlanReply) + cut);
    // An exact match is needed; other text counts as a request for changes. From the third trip
    // on, the model is also told to stop proposing.
    if (answer == texts::kApprove) {
      engine.plan_approved = true;
      queue_log(engine, std::string(texts::kLogPlanApproved));
    } else if (engine.plan_trips > 2) {
      append_user_entry(engine, std::string(texts::kPlanTripsCapReminder));
      queue_log(engine, std::string(texts::kLogPlanTripsCap));
    }
    queue_checkpoint(engine);
    return dispatch_tool_call(engine);
  }
  if (auto* confirm = std::get_if<pending::CommandConfirm>(&waiting)) {
    ToolCall call = std::move(confirm->call);
    if (answer == texts::kConfirmRun) {
      // The trimmed command is the key of the approval. It is read from call.args before the call
      // is moved into issue_tool_call.
      engine.approved_commands.insert(std::string(utf8::trim(command_text(call.args))));
      queue_log(engine, std::string(texts::kLogCommandConfirmed));
      return issue_tool_call(engine, std::move(call));
    }
    // The cancelled command does not reach the runner but is booked as a failed call, so the model
    // reads a result for it and the idle-loop check sees repeated attempts.
    const ToolOutcome outcome = ToolOutcome::failure(std::string(texts::kCommandCancelled));
    feed_tool_result(engine, call.name, call.args, outcome);
    queue_tool_event(engine, call, std::string(texts::kBodyCancelled), false);
    break_idle_loop(engine, call.name, call.args, outcome);
    return dispatch_tool_call(engine);
  }
  // The one kind left. A new alternative of PendingReply needs its own branch above, because
  // std::get would throw here and engine_step would end the task as failed.
  auto& card = std::get<pending::PlanGateCard>(waiting);
  ToolCall call = std::move(card.call);
  append_user_entry(engine, std::string(texts::kPrefixPlanReply) + cut);
  if (answer == texts::kApprove) {
    engine.plan_approved = true;
    queue_log(engine, std::string(texts::kLogPlanGateApproved));
    queue_checkpoint(engine);
    return issue_approved_call(engine, std::move(call));
  }
  // Remembers the refusal beyond this call; the failure text sends the model to propose_plan.
  engine.direct_declined = true;
  feed_tool_result(engine, call.name, call.args, ToolOutcome::failure(std::string(texts::kDirectDeclinedReminder)));
  queue_tool_event(engine, call, std::string(texts::kBodyNotApproved), false);
  queue_log(engine, std::string(texts::kLogPlanGateDeclined));
  queue_checkpoint(engine);
  return dispatch_tool_call(engine);
}

// One overload for each kind of input. std::visit does not compile if an alternative has no match,
// so a new input type shows up here at build time.
struct StepVisitor {
  Engine& engine;
  EngineDirective operator()(const input::Begin&) const { return end_round(engine); }
  EngineDirective operator()(const input::ModelReply& r) const { return on_model_reply(engine, r); }
  EngineDirective operator()(const input::ToolResult& r) const { return on_tool_result(engine, r); }
  EngineDirective operator()(const input::BatchResults& r) const { return on_batch_results(engine, r); }
  EngineDirective operator()(const input::ChecksDone& r) const { return on_checks_done(engine, r); }
  EngineDirective operator()(const input::UserReply& r) const { return on_user_reply(engine, r); }
  EngineDirective operator()(const input::HabitDone& r) const { return on_habit_result(engine, r.note, r.ran); }
  EngineDirective operator()(const GitState& s) const { return landing_verdict(engine, s); }
};

}  // namespace

EngineDirective engine_step(Engine& engine, EngineInput input) {
  if (engine.phase == kPhaseFinished && engine.finished) return directive::Finish{*engine.finished};
  try {
    return std::visit(StepVisitor{engine}, input);
  } catch (const std::exception& e) {
    // Nothing here throws on outside input; this is the last guard (memory).
    queue_log(engine, pellix::fill(texts::kLogEngineFault, e.what()));
    return finish_now(engine, TaskFailed{std::string(texts::kEngineFault)});
  } catch (...) {
    queue_log(engine, pellix::fill(texts::kLogEngineFault, ""));
    return finish_now(engine, TaskFailed{std::string(texts::kEngineFault)});
  }
}

}  // namespace pellix::exec
