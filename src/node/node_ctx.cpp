#include "src/node/node_ctx.hpp"

#include "src/base/set_once.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_log.hpp"
#include "src/node/node_name.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

SetOnce<std::filesystem::path> g_browser_node_dir;

}  // namespace

std::optional<std::filesystem::path> browser_node_dir() { return g_browser_node_dir.get(); }

NodeCtxPtr load_node(const std::filesystem::path& config_path) {
  const std::filesystem::path folder = node_folder_of(config_path);
  set_node_dir(folder);
  g_browser_node_dir.set(folder);
  // Before the early returns: an unpaired start must still name the profile
  // folder, or removing the Douyin account would leave the login on disk.
  fill_douyin_profile_slot(*browser_node_dir());

  auto store = make_config_store(config_path);
  auto cfg = load_config_text_err(*store);
  if (!cfg) {
    node_log(fill(texts::kConfigUnreadableLog, cfg.error()));
    return nullptr;
  }
  if (utf8::trim(cfg->server.token).empty()) {
    node_log(texts::kNotPairedLog);
    return nullptr;
  }
  const std::string& stored_name = cfg->server.name;
  std::string name = stored_name.empty() ? detect_node_name() : stored_name;
  node_log(fill(texts::kPairedLog, stored_name));
  node_services()->prune_saved_sessions(folder);
  return std::make_shared<const NodeCtx>(
      NodeCtx{.ulvedi_dir = cfg->ulvedi.dir, .name = std::move(name), .dir = folder, .store = std::move(store)});
}

}  // namespace pellix::node
