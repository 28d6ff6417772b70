// Which tools only read: their calls may run together in one batch and get
// no audit line.
#pragma once

#include <string_view>

namespace pellix::exec {

bool is_read_only_tool(std::string_view name);

}  // namespace pellix::exec
