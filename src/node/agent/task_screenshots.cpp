#include "src/node/agent/task_screenshots.hpp"

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/node_log.hpp"
#include "src/node/texts.hpp"

namespace pellix::node::agent {

std::vector<Json> collect_task_screenshots(const std::filesystem::path& node_dir, std::vector<Json> entries) {
  for (Json& entry : entries) {
    if (!entry.is_object()) continue;
    auto it = entry.find("img");
    if (it == entry.end() || !it->is_string()) continue;
    const std::string name = it->get<std::string>();
    entry.erase(it);
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) continue;
    auto bytes = read_file(node_dir / core_texts::kScreensFolder / name);
    if (!bytes) {
      node_log(pellix::fill(texts::kTurnScreenUnreadableLog, name, bytes.error()));
      continue;
    }
    entry["images"] = Json::array({pellix::fill(texts::kPngDataUrl, base64_encode(*bytes))});
  }
  return entries;
}

}  // namespace pellix::node::agent
