// The landing check: before a task that changed files closes as solved, the
// project's git state is probed and judged.
#pragma once

#include <string_view>
#include <vector>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/types.hpp"

namespace pellix::exec {

// Concludes at once (chat lane, not conclusive, nothing changed) or holds the
// closing and returns ProbeGit.
EngineDirective landing_gate(Engine& engine, std::string_view text, bool conclusive,
                             std::vector<CheckOutcome> checks, bool text_shown);

// The GitState input: green, skipped, the declaration rule, the zero-action
// rule, or a bounce with the landing-gap reminder.
EngineDirective landing_verdict(Engine& engine, const GitState& state);

}  // namespace pellix::exec
