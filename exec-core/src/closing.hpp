// Turn closing: a reply without tool calls either concludes the task, nudges
// the model back to work, bounces it over open checklist items, starts the
// closing checks or hands over to the landing check.
#pragma once

#include <cstdint>
#include <string_view>

#include "exec-core/src/engine.hpp"

namespace pellix::exec {

inline constexpr std::size_t kOverLongChars = 4000;
inline constexpr std::uint32_t kTextOnlyCap = 2;
inline constexpr std::uint32_t kLongTextCap = 3;
inline constexpr std::uint32_t kHabitNudgeCap = 2;

// `reply` is the model reply with tool markup removed.
EngineDirective close_turn(Engine& engine, std::string_view reply);

// The RunChecks of a closing at `level`: the task's own checks and the
// deliverables. A checklist command that is dangerous and unconfirmed, or any
// checklist command while the plan gate holds, is not sent: it waits in
// held_checks as a failed outcome. Sets check_pending.
directive::RunChecks closing_checks(Engine& engine, std::uint8_t level);

}  // namespace pellix::exec
