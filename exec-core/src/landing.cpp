// The landing gate and its verdict on the git probe.
#include "exec-core/src/landing.hpp"

#include <utility>

#include "exec-core/src/budget.hpp"
#include "exec-core/src/git_state.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {

EngineDirective landing_gate(Engine& engine, std::string_view text, bool conclusive,
                             std::vector<CheckOutcome> checks, bool text_shown) {
  if (engine.chat_lane || !conclusive || !engine.made_changes) {
    return conclude_task(engine, text, conclusive, std::move(checks), text_shown, true);
  }
  engine.landing_hold = LandingHold{std::string(text), std::move(checks), true, text_shown};
  engine.git_probe_open = true;
  engine.phase = kPhaseRunner;
  queue_log(engine, std::string(texts::kLogLandingProbe));
  return directive::ProbeGit{};
}

EngineDirective landing_verdict(Engine& engine, const GitState& state) {
  engine.git_probe_open = false;
  if (!engine.landing_hold) return end_round(engine);
  LandingHold hold = std::move(*engine.landing_hold);
  engine.landing_hold.reset();

  auto conclude = [&](std::string_view log, bool landed) {
    queue_log(engine, std::string(log));
    return conclude_task(engine, hold.text, hold.conclusive, std::move(hold.checks), hold.text_shown, landed);
  };
  if (!state.is_repo) return conclude(texts::kLogLandingNotRepo, true);
  if (state.problems.empty()) return conclude(texts::kLogLandingGreen, true);
  if (engine.landing_bounces > 0 && hold.text.find(texts::kLandedDeclaration) != std::string::npos) {
    return conclude(texts::kLogLandingDeclared, true);
  }
  if (engine.last_bounce_at == engine.runner_calls) return conclude(texts::kLogLandingNoAction, false);

  engine.last_bounce_at = engine.runner_calls;
  engine.landing_bounces = saturating_add<std::uint32_t>(engine.landing_bounces, 1);
  std::string reminder = landing_gap_reminder(state.problems);
  if (engine.budget_closing) {
    queue_log(engine, std::string(texts::kLogBudgetLandingRed));
    return renew_quota_window(engine, std::move(reminder));
  }
  append_user_entry(engine, std::move(reminder));
  queue_log(engine, pellix::fill(texts::kLogLandingBounce, state.problems.size(), state.dirty));
  queue_checkpoint(engine);
  return end_round(engine);
}

}  // namespace pellix::exec
