// Closing habits: after a Done outcome the held outcome waits while the
// habits run one by one; an "instruction" habit is a model round, any other
// kind goes to the runner as RunHabit.
#pragma once

#include <string>

#include "exec-core/src/engine.hpp"

namespace pellix::exec {

// The next habit, or Finish with the held outcome when none is left.
EngineDirective start_habit_round(Engine& engine);
// Records one habit's result and goes on with the next.
EngineDirective on_habit_result(Engine& engine, std::string note, bool ran);

}  // namespace pellix::exec
