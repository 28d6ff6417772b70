// The conclusion markers that end a task-lane closing report.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pellix::exec {

struct MarkerScan {
  std::string text;     // every marker removed, trimmed
  bool solved = false;  // the last marker was "【已解决】"
};

MarkerScan find_conclusion_marker(std::string_view text);

}  // namespace pellix::exec
