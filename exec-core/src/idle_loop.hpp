// The idle-loop breaker: after every tool outcome it counts the action,
// watches for repeated calls and results, reminds the model, asks for a
// progress report every 40 actions and has the dialogue saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

inline constexpr std::uint32_t kProgressEvery = 40;
inline constexpr std::size_t kIdleRingSize = 8;

// The tool name immediately followed by the compact JSON of the arguments.
std::string idle_call_key(std::string_view name, const Json& args);
// SipHash-1-3 (zero key) of the result text followed by one 0xFF byte.
std::uint64_t idle_result_hash(const ToolOutcome& outcome);

// Runs right after feed_tool_result for the same outcome.
void break_idle_loop(Engine& engine, std::string_view name, const Json& args, const ToolOutcome& outcome);

}  // namespace pellix::exec
