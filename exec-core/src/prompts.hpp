// The system prompts of the two lanes. Everything that depends on the OS,
// the session or the node comes in through PromptParts.
#pragma once

#include <string>

#include "exec-core/src/types.hpp"

namespace pellix::exec {

// Chat lane; reads environment, boundary, project_path, browser_tools and
// root_name only.
std::string build_chat_prompt(const PromptParts& parts);

// Task lane; reads every field.
std::string build_task_prompt(const PromptParts& parts);

}  // namespace pellix::exec
