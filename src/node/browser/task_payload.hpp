// The typed edge of the cloud's browser task payloads.
#pragma once

#include <string>
#include <vector>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

// `url` as a text, and on one of `sites`; else the task fails before any launch.
Result<std::string> listed_task_url(const Json& payload, const std::vector<std::string>& sites);

}  // namespace pellix::node::browser
