// The agent tool executor: one tool call of the engine to its outcome.
//
// It picks the part of the node by the tool's name (byte for byte), applies
// the gates of the configuration (control mode "full", the browser tasks
// switch), read afresh at every call, maps the file tools onto the file
// operations and pages read_file texts. It keeps nothing between calls.
//
// Thread-safety: any number of calls may run at once (a batch runs its calls
// concurrently); blocking work runs on ctx.blocking, never on the caller's
// executor.
#pragma once

#include <string>

#include "src/node/tools/tool_call_ctx.hpp"

namespace pellix::tools {

// Every refusal is a failure text; nothing makes it fail in another way.
Task<ToolOutcome> dispatch_agent_tool(ToolCallCtx ctx, std::string name, Json args);

}  // namespace pellix::tools
