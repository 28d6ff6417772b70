#include "exec-core/src/describe.hpp"

#include <cstdint>
#include <limits>

#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

std::string text_or(const Json& args, std::string_view key, std::string_view fallback) {
  return json_string_or(args, key, fallback);
}

std::string trimmed(const Json& args, std::string_view key) {
  return std::string(utf8::trim(json_string_or(args, key)));
}

std::string place(const Json& args) {
  std::string path = trimmed(args, "path");
  return path.empty() ? std::string(texts::kRootPlace) : path;
}

std::int64_t signed_or_zero(const Json& args, std::string_view key) { return json_i64(args, key).value_or(0); }

std::size_t char_count(const Json& args, std::string_view key) {
  return utf8::count_chars(json_string_or(args, key));
}

std::string element(const Json& args) {
  const std::string label = trimmed(args, "label");
  if (!label.empty()) return pellix::fill(texts::kDescElementLabel, label);
  return pellix::fill(texts::kDescElementRef, signed_or_zero(args, "ref"));
}

// offset + limit - 1, held inside 0..2^64-1 (model-given numbers may be anything).
std::uint64_t last_line(std::uint64_t offset, std::uint64_t limit) {
  if (limit == 0) return offset == 0 ? 0 : offset - 1;
  const std::uint64_t rest = limit - 1;
  return rest > std::numeric_limits<std::uint64_t>::max() - offset ? std::numeric_limits<std::uint64_t>::max()
                                                                      : offset + rest;
}

}  // namespace

std::string describe_tool_call(std::string_view name, const Json& args) {
  using namespace texts;
  if (name == "todo") {
    const Json* items = json_array(args, "items");
    return pellix::fill(kDescTodo, items ? items->size() : 0);
  }
  if (name == "mkdir") return pellix::fill(kDescMkdir, place(args));
  if (name == "mouse") {
    const std::string action = text_or(args, "action", kUnknownValue);
    if (action == "up" || action == "dbl" || action == "move" || action == "down" || action == "click" ||
        action == "right")
      return pellix::fill(kDescMousePoint, action, signed_or_zero(args, "x"), signed_or_zero(args, "y"));
    if (action == "scroll") return pellix::fill(kDescMouseScroll, signed_or_zero(args, "delta"));
    return pellix::fill(kDescMouseOther, action);
  }
  if (name == "search") return pellix::fill(kDescSearch, place(args), trimmed(args, "pattern"));
  if (name == "delete") return pellix::fill(kDescDelete, place(args));
  if (name == "rename") return pellix::fill(kDescRename, place(args), text_or(args, "to", kUnknownValue));
  if (name == "report") return pellix::fill(kDescReport, char_count(args, "text"));
  if (name == "recall") return pellix::fill(kDescRecall, json_u64(args, "n").value_or(1));
  if (name == "run_cmd") {
    const std::string command = trimmed(args, "command");
    constexpr std::size_t kShown = 60;
    const std::string_view head = utf8::cut_chars(command, kShown);
    if (head.size() == command.size()) return pellix::fill(kDescRunCmd, command);
    return pellix::fill(kDescRunCmd, std::string(head) + std::string(kEllipsis));
  }
  if (name == "keyboard") {
    if (auto key = json_string(args, "key")) return pellix::fill(kDescKey, *key);
    return pellix::fill(kDescTyping, char_count(args, "text"));
  }
  if (name == "read_file") {
    const auto offset = json_u64(args, "offset");
    const auto limit = json_u64(args, "limit");
    if (offset && limit) return pellix::fill(kDescReadRange, place(args), *offset, last_line(*offset, *limit));
    return pellix::fill(kDescRead, place(args));
  }
  if (name == "web_fetch" || name == "browser.open") return pellix::fill(kDescOpenPage, text_or(args, "url", ""));
  if (name == "code.exec") return std::string(kDescCodeExec);
  if (name == "list_files") return pellix::fill(kDescListFiles, place(args));
  if (name == "write_file") return pellix::fill(kDescWriteFile, place(args), json_string_or(args, "text").size());
  if (name == "web_search") return pellix::fill(kDescWebSearch, text_or(args, "query", ""));
  if (name == "screen_shot") return std::string(kDescScreenShot);
  if (name == "browser.key") return pellix::fill(kDescKey, text_or(args, "keys", kUnknownValue));
  if (name == "browser.read") return std::string(kDescBrowserRead);
  if (name == "browser.type") return pellix::fill(kDescBrowserType, element(args));
  if (name == "browser.click") return pellix::fill(kDescBrowserClick, element(args));
  if (name == "browser.close") return std::string(kDescBrowserClose);
  if (name == "browser.screenshot") return std::string(kDescBrowserScreenshot);
  return pellix::fill(kDescOther, name);
}

}  // namespace pellix::exec
