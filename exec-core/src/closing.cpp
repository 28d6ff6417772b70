// Turn closing for replies without tool calls, and the closing checks.
#include "exec-core/src/closing.hpp"

#include <utility>

#include "exec-core/src/checklist.hpp"
#include "exec-core/src/checks.hpp"
#include "exec-core/src/dispatch.hpp"
#include "exec-core/src/habits.hpp"
#include "exec-core/src/landing.hpp"
#include "exec-core/src/markers.hpp"
#include "exec-core/src/risk.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::size_t kHeldCheckLogChars = 200;

bool has_marker(std::string_view reply) {
  return reply.find(texts::kMarkerSolved) != std::string_view::npos ||
         reply.find(texts::kMarkerInProgress) != std::string_view::npos;
}

// Sends the model back over open checklist items, or concludes when it was
// sent back before and handed nothing to the runner since.
EngineDirective bounce(Engine& engine, const std::string& text, const std::string& shown,
                       const std::vector<std::string>& open, bool solved) {
  queue_progress_message(engine, shown);
  if (engine.last_bounce_at == engine.runner_calls) {
    queue_log(engine, std::string(solved ? texts::kLogBounceNoActionSolved : texts::kLogBounceNoActionInProgress));
    return conclude_task(engine, text, false, {}, true, true);
  }
  engine.last_bounce_at = engine.runner_calls;
  append_user_entry(engine, solved ? unfinished_checklist_reminder(open) : in_progress_checklist_reminder(open));
  queue_log(engine, pellix::fill(solved ? texts::kLogBounceSolved : texts::kLogBounceInProgress, open.size()));
  queue_checkpoint(engine);
  return end_round(engine);
}

}  // namespace

directive::RunChecks closing_checks(Engine& engine, std::uint8_t level) {
  directive::RunChecks checks;
  checks.level = level;
  engine.check_pending = level;
  engine.held_checks.clear();
  const bool gate = plan_gate_active(engine);
  for (auto& [item, command] : task_checks(engine)) {
    const std::string trimmed(utf8::trim(command));
    const bool unconfirmed = match_dangerous_command(command).has_value() && !engine.approved_commands.contains(trimmed);
    if (gate || unconfirmed) {
      CheckOutcome held;
      held.stage = pellix::fill(texts::kStageItem, item);
      held.cmd = command;
      held.tail = std::string(texts::kHeldCheckTail);
      held.ok = false;
      engine.held_checks.push_back(std::move(held));
      queue_log(engine, pellix::fill(texts::kLogHeldCheck, truncate_chars(command, kHeldCheckLogChars)));
      continue;
    }
    checks.checks.emplace_back(std::move(item), std::move(command));
  }
  if (engine.checklist) checks.deliverables = deliverable_names(*engine.checklist);
  return checks;
}

EngineDirective close_turn(Engine& engine, std::string_view reply) {
  const MarkerScan scan = find_conclusion_marker(reply);
  const std::string shown = visible_prefix(scan.text);

  if (engine.chat_lane) return conclude_task(engine, scan.text, true, {}, false, true);

  if (engine.habit_round) {
    queue_progress_message(engine, shown);
    if (engine.habit_nudges >= kHabitNudgeCap) {
      queue_log(engine, std::string(texts::kLogHabitNudgeCap));
      engine.habit_round.reset();
      return on_habit_result(engine, std::string(texts::kHabitFallbackNote), true);
    }
    engine.habit_nudges += 1;
    append_user_entry(engine, std::string(texts::kHabitNudge));
    queue_checkpoint(engine);
    return end_round(engine);
  }

  bool solved = scan.solved;
  if (!has_marker(reply)) {
    const std::size_t chars = utf8::count_chars(scan.text);
    if (chars > kOverLongChars) {
      // The essay leaves the conversation; only the nudge stays.
      if (!engine.ledger.empty()) {
        engine.ledger.pop_back();
        engine.ledger_index = LedgerIndex{};
      }
      if (engine.long_text_turns >= kLongTextCap) {
        return finish_or_habits(engine, TaskFailed{std::string(texts::kLongTextFailed)});
      }
      engine.long_text_turns += 1;
      queue_log(engine, pellix::fill(texts::kLogLongText, chars));
      append_user_entry(engine, std::string(texts::kActionNudge));
      queue_checkpoint(engine);
      return end_round(engine);
    }
    if (engine.textonly_turns < kTextOnlyCap) {
      engine.textonly_turns += 1;
      queue_progress_message(engine, shown);
      append_user_entry(engine, std::string(texts::kActionNudge));
      queue_checkpoint(engine);
      return end_round(engine);
    }
    solved = false;  // the third short reply in a row reads as in progress
  }

  const std::vector<std::string> open =
      engine.checklist ? unfinished_items(*engine.checklist) : std::vector<std::string>{};
  if (!open.empty()) return bounce(engine, scan.text, shown, open, solved);

  if (solved) {
    const bool names_deliverables = engine.checklist && !deliverable_names(*engine.checklist).empty();
    if ((engine.task_lane && engine.made_changes) || !task_checks(engine).empty() || names_deliverables) {
      queue_progress_message(engine, shown);
      engine.held_reply = shown;
      engine.budget_closing = false;
      const std::uint8_t level = engine.made_changes ? kLevelAcceptance : kLevelChecklist;
      queue_log(engine, std::string(texts::kLogAcceptanceGate));
      return closing_checks(engine, level);
    }
  }
  return landing_gate(engine, scan.text, solved, {}, false);
}

}  // namespace pellix::exec
