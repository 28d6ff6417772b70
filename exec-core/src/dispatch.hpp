// Tool dispatch: the queued calls of a model reply, one by one. Engine-side
// tools are answered here; every other call passes the unknown-tool check,
// the plan gate and the dangerous-command confirmation before it leaves as
// RunTool or, with the read-only calls behind it, as one RunBatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/types.hpp"

namespace pellix::exec {

inline constexpr std::uint32_t kAskLimit = 3;
inline constexpr std::uint32_t kPlanTripLimit = 3;
inline constexpr std::uint32_t kPlanBypassLimit = 3;
inline constexpr std::size_t kBatchMax = 4;

// todo, report, recall, ask_user, propose_plan, propose_habit, finish_habit.
bool is_engine_side_tool(std::string_view name);

// A risky task waits for plan approval (never in the chat lane).
bool plan_gate_active(const Engine& engine);

// Pops calls from queued_calls until one leaves the engine, the user is
// asked, the task ends, or the queue is empty (then end_round).
EngineDirective dispatch_tool_call(Engine& engine);

// A call the user approved on a direct-action card: the approval is of the
// plan, not of a dangerous command, so a command call still meets the
// dangerous-command confirmation before it runs.
EngineDirective issue_approved_call(Engine& engine, ToolCall call);

// The body of the direct-action card for a held call.
std::string render_action_card(const Engine& engine, const ToolCall& call);

}  // namespace pellix::exec
