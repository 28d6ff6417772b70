#include "src/node/agent/prompt_sections.hpp"

#include <system_error>

#include "exec-core/src/prompts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/tools/command_profile.hpp"
#include "src/node/tools/share_path.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;

PromptProfile windows_prompt_profile() {
  return PromptProfile{"Windows", "C:/...", std::string(tools::kWindowsCommandProfile.run_cmd_line)};
}

PromptProfile linux_prompt_profile() {
  return PromptProfile{"Linux", "/...", std::string(tools::kLinuxCommandProfile.run_cmd_line)};
}

PromptProfile host_prompt_profile() {
  return &tools::host_command_profile() == &tools::kWindowsCommandProfile ? windows_prompt_profile()
                                                                           : linux_prompt_profile();
}

std::string build_agent_tool_prompt(const AgentPromptRequest& req, const PromptProfile& profile) {
  exec::PromptParts parts;
  parts.environment = pellix::fill(texts::kOsLine, profile.os_name);
  parts.boundary = req.full_control ? pellix::fill(texts::kFullBoundary, profile.absolute_path)
                                    : pellix::fill(texts::kFolderBoundary, req.share);
  parts.project_path = req.project_path;
  if (req.full_control) {
    parts.command_tools = pellix::fill(texts::kCommandCatalogue, profile.run_cmd_line);
    parts.browser_tools = std::string(texts::kBrowserCatalogue);
  }
  parts.hint = req.hint;
  parts.parallel = req.parallel;
  parts.root_name = std::string(texts::kFolderLabel);
  return req.chat_lane ? exec::build_chat_prompt(parts) : exec::build_task_prompt(parts);
}

std::pair<std::string, std::vector<std::string>> split_user_input(const Json& input) {
  if (input.is_string()) return {input.get<std::string>(), {}};
  std::string text = json_string_or(input, "text");
  std::vector<std::string> images;
  if (const Json* list = json_array(input, "images")) {
    for (const Json& item : *list) {
      if (item.is_string()) images.push_back(item.get<std::string>());
    }
  }
  return {std::move(text), std::move(images)};
}

Json build_user_message(std::string text, std::vector<std::string> images) {
  Json m{{"role", "user"}, {"text", std::move(text)}};
  if (!images.empty()) m["images"] = std::move(images);
  return m;
}

Json build_user_input(const Json& input) {
  auto [text, images] = split_user_input(input);
  return build_user_message(std::move(text), std::move(images));
}

std::string normalize_slashes(std::string_view path) {
  std::string s(utf8::trim(path));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  const auto first = s.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of('/');
  s = s.substr(first, last - first + 1);
  if (s == ".") return {};
  return s;
}

std::optional<fs::path> locate_in_share(ConfigStore& store, const std::string& share, const std::string& relative) {
  const std::vector<FsShare> shares = load_config_or_default(store);
  for (const FsShare& s : shares) {
    if (s.name != share) continue;
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(s.path), ec);
    if (ec) return std::nullopt;
    const std::string rel = normalize_slashes(relative);
    const fs::path target = fs::canonical(rel.empty() ? root : root / rel, ec);
    if (ec) return std::nullopt;
    // The cloud's path must not lead the checks, git or commands out of the share.
    if (!tools::path_within(target, root)) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

}  // namespace pellix::node::agent
