// Token budget, the budget closing report and quota-window renewal.
#include "exec-core/src/budget.hpp"

#include <utility>

#include "exec-core/src/checklist.hpp"
#include "exec-core/src/checks.hpp"
#include "exec-core/src/closing.hpp"
#include "exec-core/src/compaction.hpp"
#include "exec-core/src/landing.hpp"
#include "exec-core/src/markers.hpp"
#include "exec-core/src/parse.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {

namespace {

// Tokens used since the window opened. The comparison keeps the unsigned subtraction from wrapping
// to a huge number if the start ever lies above the total.
std::uint64_t window_tokens(const Engine& engine) {
  return engine.tokens_used > engine.window_start_tokens ? engine.tokens_used - engine.window_start_tokens : 0;
}

// Whole percent, rounded down: 450 cached of 1200 gives 37. The result isn't capped at 100, and an
// empty window gives 0 instead of dividing by zero.
std::uint64_t cached_percent(std::uint64_t cached, std::uint64_t tokens) {
  if (tokens == 0) return 0;
  // 128-bit so that a huge cached count cannot wrap the product.
  const unsigned __int128 pct = static_cast<unsigned __int128>(cached) * 100 / tokens;
  // The quotient can still be too large for 64 bits, for example with a huge cached count over 1
  // token, so it saturates instead of being cut.
  return pct > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(pct);
}

}  // namespace

Json window_stats(const Engine& engine) {
  const std::uint64_t tokens = window_tokens(engine);
  return Json{{"window_tokens", tokens},
              {"cached_tokens", engine.window_cached_tokens},
              {"cached_pct", cached_percent(engine.window_cached_tokens, tokens)},
              {"actions", engine.window_actions}};
}

std::string ten_thousands_text(std::uint64_t tokens) {
  // Rounds on the remainder, since adding 500 to tokens first could overflow. 9950 gives 9 with
  // remainder 950, so 10 tenths and the text "1.0".
  const std::uint64_t tenths = tokens / 1000 + (tokens % 1000 >= 500 ? 1 : 0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

EngineDirective exhaust_budget(Engine& engine) {
  // The reminder enters the ledger before compact_context gets the engine, so it is already part
  // of what is compacted.
  append_user_entry(engine, std::string(texts::kBudgetExhaustedReminder));
  queue_log(engine, std::string(texts::kLogBudgetReached));
  return compact_context(engine, kPhaseBudgetReport);
}

EngineDirective renew_quota_window(Engine& engine, std::string reminder) {
  // Taken before the counters are reset below; the notice and the note both describe the window
  // that ended.
  const Json stats = window_stats(engine);
  // With a limit of 0 there is nothing to raise and no QuotaNotice is sent; the note, reminder and
  // reset still follow. The step is added to the old limit, not to the tokens used: limit 100,
  // step 50 and 120 used give 150.
  if (engine.budget_limit > 0) {
    engine.budget_limit = saturating_add(engine.budget_limit, engine.budget_step);
    engine.events.emplace_back(
        event::QuotaNotice{stats, saturating_add(engine.budget_carried, engine.tokens_used)});
  }
  std::string note(texts::kQuotaNoteHead);
  note += pellix::fill(texts::kQuotaNoteStats, ten_thousands_text(window_tokens(engine)),
               stats["cached_pct"].get<std::uint64_t>(), engine.window_actions);
  engine.events.emplace_back(event::Note{
      std::move(note), Json{{std::string(texts::kDataBudgetRenewed), true}, {std::string(texts::kDataEfficiency), stats}}});
  append_user_entry(engine, std::move(reminder));
  // tokens_used runs on across windows; moving the start up to it is what makes window_tokens
  // return 0 again.
  engine.window_start_tokens = engine.tokens_used;
  engine.window_cached_tokens = 0;
  engine.window_actions = 0;
  // Comes after the reset and the reminder, so that a checkpoint sees the new window.
  queue_checkpoint(engine);
  return end_round(engine);
}

// A reply without the conclusion marker renews the window. With the marker, open checklist items
// send the work back, and otherwise the task goes to landing_gate or closing_checks.
EngineDirective budget_closing_report(Engine& engine, std::string_view reply) {
  const std::string stripped = strip_tool_markup(reply);
  engine.ledger.push_back(Json{{"role", "assistant"}, {"text", clip_prose(stripped, stripped.size(), kOverLongChars)}});
  const MarkerScan scan = find_conclusion_marker(stripped);
  std::string shown = visible_prefix(scan.text);
  if (!shown.empty()) {
    engine.events.emplace_back(
        event::Message{shown, Json{{std::string(texts::kDataTokens), engine.tokens_used}}});
  }
  if (!scan.solved) return renew_quota_window(engine, std::string(texts::kQuotaRenewedReminder));

  const std::vector<std::string> open =
      engine.checklist ? unfinished_items(*engine.checklist) : std::vector<std::string>{};
  if (!open.empty()) {
    // last_bounce_at holds the value of runner_calls at the last refusal. If a report was refused
    // at 7 calls and the next one also comes at 7, nothing was run in between, so the task is
    // concluded instead of looping. At 8 it would be refused again.
    if (engine.last_bounce_at == engine.runner_calls) {
      queue_log(engine, std::string(texts::kLogBounceNoActionSolved));
      return conclude_task(engine, shown, false, {}, true, true);
    }
    engine.last_bounce_at = engine.runner_calls;
    queue_log(engine, std::string(texts::kLogBudgetChecklistOpen));
    return renew_quota_window(engine, unfinished_checklist_reminder(open));
  }

  const bool names_deliverables = engine.checklist && !deliverable_names(*engine.checklist).empty();
  // Goes straight to landing when there is nothing to check: no changes made in the task lane, no
  // task checks and no promised file names.
  if ((!engine.task_lane || !engine.made_changes) && task_checks(engine).empty() && !names_deliverables) {
    engine.budget_closing = true;
    return landing_gate(engine, shown, true, {}, true);
  }
  // The visible text is moved into the engine, so shown must not be read after this line.
  engine.held_reply = std::move(shown);
  engine.budget_closing = true;
  // Without changes the lower level is enough: build_check_steps then leaves out build and test
  // and keeps the item checks.
  const std::uint8_t level = engine.made_changes ? kLevelAcceptance : kLevelChecklist;
  queue_log(engine, std::string(texts::kLogBudgetAcceptanceGate));
  return closing_checks(engine, level);
}

}  // namespace pellix::exec
