#include "exec-core/src/prompts.hpp"

#include <string_view>

#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

enum class Lane { Chat, Task };

std::string_view strip_slashes(std::string_view s) {
  const std::size_t from = s.find_first_not_of('/');
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of('/') - from + 1);
}

std::string project_folder(const PromptParts& p) { return std::string(strip_slashes(utf8::trim(p.project_path))); }

std::string folder_sentence(const PromptParts& p, Lane lane) {
  if (strip_slashes(p.project_path).empty()) return pellix::fill(texts::kFolderIsRoot, p.root_name);
  return pellix::fill(lane == Lane::Chat ? texts::kFolderInRootChat : texts::kFolderInRootTask, p.root_name, project_folder(p));
}

std::string tool_list(const PromptParts& p, Lane lane) {
  const std::string& root = p.root_name;
  std::string out = pellix::fill(texts::kToolListHead, root, pellix::fill(texts::kReadFileLine, root), pellix::fill(texts::kSearchLine, root),
                         root, root);
  if (lane == Lane::Task) out += pellix::fill(texts::kToolListDelete, root);
  out += pellix::fill(texts::kToolListTail, root);
  return out;
}

// A line feed, the trimmed text and a line feed; nothing for a blank text.
std::string section(const std::optional<std::string>& text) {
  if (!text) return {};
  const std::string_view t = utf8::trim(*text);
  if (t.empty()) return {};
  std::string out = "\n";
  out += t;
  out += '\n';
  return out;
}

}  // namespace

std::string build_chat_prompt(const PromptParts& p) {
  std::string browser;
  if (p.browser_tools) {
    const std::string_view t = utf8::trim(*p.browser_tools);
    if (!t.empty()) {
      browser = t;
      browser += '\n';
    }
  }
  return pellix::fill(texts::kChatPromptTemplate, p.environment, p.boundary, folder_sentence(p, Lane::Chat), p.root_name,
              p.root_name, tool_list(p, Lane::Chat), texts::kRecallLine, browser);
}

std::string build_task_prompt(const PromptParts& p) {
  std::string tools = tool_list(p, Lane::Task);
  if (p.command_tools) tools += *p.command_tools;
  if (p.browser_tools) tools += *p.browser_tools;
  const std::string& root = p.root_name;
  return pellix::fill(texts::kTaskPromptTemplate, p.environment, p.boundary, folder_sentence(p, Lane::Task), root, root,
              project_folder(p), root, root, root, tools, texts::kReportLine, texts::kTodoLine, texts::kRecallLine,
              texts::kAskUserLine, texts::kProposePlanLine, texts::kVerificationText, section(p.hint),
              section(p.parallel));
}

}  // namespace pellix::exec
