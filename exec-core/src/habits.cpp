// Closing habits after a Done outcome.
#include "exec-core/src/habits.hpp"

#include <utility>

#include "exec-core/src/compaction.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

EngineDirective start_habit_round(Engine& engine) {
  while (!engine.habits.empty()) {
    HabitSpec habit = std::move(engine.habits.front());
    engine.habits.pop_front();
    if (habit.kind != texts::kHabitKindInstruction) {
      engine.phase = kPhaseRunner;
      return directive::RunHabit{std::move(habit)};
    }
    const std::string phrase(utf8::trim(json_string_or(habit.params, "instruction")));
    if (phrase.empty()) {
      queue_log(engine, std::string(texts::kLogHabitNoPhrase));
      continue;
    }
    engine.habit_round = std::move(habit);
    engine.habit_nudges = 0;
    queue_log(engine, pellix::fill(texts::kLogHabitRound, phrase));
    append_user_entry(engine, pellix::fill(texts::kHabitInstruction, phrase));
    queue_checkpoint(engine);
    return compact_context(engine, kPhaseWorking);
  }
  TaskOutcome outcome = TaskFailed{std::string(texts::kHabitStateLost)};
  if (engine.final_outcome) {
    outcome = std::move(*engine.final_outcome);
    engine.final_outcome.reset();
  }
  return finish_now(engine, std::move(outcome));
}

EngineDirective on_habit_result(Engine& engine, std::string note, bool ran) {
  append_user_entry(engine, std::string(texts::kPrefixHabit) + note);
  if (ran) {
    engine.events.emplace_back(event::HabitText{std::move(note)});
  } else {
    queue_log(engine, pellix::fill(texts::kLogHabitSkipped, note));
  }
  queue_checkpoint(engine);
  return start_habit_round(engine);
}

}  // namespace pellix::exec
