#include "exec-core/src/tool_kinds.hpp"

#include <algorithm>
#include <array>

namespace pellix::exec {

bool is_read_only_tool(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kReadOnly = {
      "search", "recall", "read_file", "web_fetch", "list_files", "web_search", "screen_shot", "browser.read",
      "browser.screenshot",
  };
  return std::find(kReadOnly.begin(), kReadOnly.end(), name) != kReadOnly.end();
}

}  // namespace pellix::exec
