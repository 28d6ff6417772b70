// Screenshots named by a model turn's entries ("img", a file of the screens
// folder) become data URLs in the entry's "images" before the turn is sent.
//
// Thread-safety: stateless; blocking (reads files).
#pragma once

#include <filesystem>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::node::agent {

// Every entry with a text `img` loses it; when the name holds no "/", "\" or
// ".." and the file reads, `images` becomes that one picture (an unreadable
// file is logged). Other entries stay as they are.
std::vector<Json> collect_task_screenshots(const std::filesystem::path& node_dir, std::vector<Json> entries);

}  // namespace pellix::node::agent
