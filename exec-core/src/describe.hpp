// The one-line Chinese description of a tool call that users see per step.
#pragma once

#include <string>
#include <string_view>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// Never fails: members of the wrong type count as absent, unknown tools
// read "调用 <name>".
std::string describe_tool_call(std::string_view name, const Json& args);
inline std::string describe_tool_call(const ToolCall& call) { return describe_tool_call(call.name, call.args); }

}  // namespace pellix::exec
