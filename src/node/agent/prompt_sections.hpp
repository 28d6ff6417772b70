// What the runner adds to the engine's system prompt (the computer, the
// folder boundary, the command and browser catalogues), the engine user
// messages made of task inputs and replies, and the project folder of a
// share name plus relative path.
//
// Thread-safety: stateless; locate_in_share reads the configuration afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/json.hpp"
#include "src/node/config.hpp"

namespace pellix::node::agent {

// The texts of the prompt that name the operating system, its paths and its shell.
struct PromptProfile {
  std::string os_name;           // "Windows"
  std::string absolute_path;     // "C:/..."
  // The catalogue's run_cmd line, from the command tool's own profile, so the
  // prompt and the background note name one way to stop a tree.
  std::string run_cmd_line;
};
PromptProfile windows_prompt_profile();
PromptProfile linux_prompt_profile();
// The profile of the system this node runs on.
PromptProfile host_prompt_profile();

struct AgentPromptRequest {
  std::string share;
  std::string project_path;
  bool full_control = false;
  std::optional<std::string> hint;
  std::optional<std::string> parallel;
  bool chat_lane = false;
};
std::string build_agent_tool_prompt(const AgentPromptRequest& req, const PromptProfile& profile = host_prompt_profile());

// A JSON string is the whole text; an object gives its string `text` and the
// string items of its `images` array.
std::pair<std::string, std::vector<std::string>> split_user_input(const Json& input);
// {"role":"user","text"} plus "images" when there is at least one.
Json build_user_message(std::string text, std::vector<std::string> images);
Json build_user_input(const Json& input);

// Trimmed, "\" to "/", no "/" at either end, a lone "." empty.
std::string normalize_slashes(std::string_view path);

// The canonical project folder: the first share named exactly `share`, joined
// with the normalised relative path. None when no share matches, the target
// does not exist, or it lies outside the share's own folder ("..", links).
std::optional<std::filesystem::path> locate_in_share(ConfigStore& store, const std::string& share,
                                                     const std::string& relative);

}  // namespace pellix::node::agent
