#include "src/shell/bridge/node_settings_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"
#include "src/node/node_status.hpp"
#include "src/shell/bridge/app_commands.hpp"
#include "src/shell/bridge/texts.hpp"

namespace pellix::shell::bridge {

namespace {

// Reads, edits, stores, logs, answers. `edit` fails to refuse without a write.
Result<Json> change_config(const NodeUiState& state, const std::function<Status(node::RawCfg&)>& edit,
                           const std::function<std::string()>& log_line) {
  PELLIX_TRY(node::RawCfg cfg, node::load_config(*state.store));
  PELLIX_TRY_VOID(edit(cfg));
  PELLIX_TRY_VOID(node::store_config(*state.store, cfg));
  node::node_log(log_line());
  return node_state_answer(state);
}

std::string trimmed(std::string_view s) { return std::string(utf8::trim(s)); }

// The last component of the picked path, or the fallback for a root or a
// blank last component.
std::string base_name_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string base = std::filesystem::path(path).filename().string();
  if (utf8::trim(base).empty()) return std::string(texts::kFolderFallbackName);
  return base;
}

std::string free_share_name(const std::vector<node::FsShare>& shares, const std::string& base) {
  auto taken = [&](const std::string& name) {
    return std::any_of(shares.begin(), shares.end(), [&](const node::FsShare& s) { return s.name == name; });
  };
  std::string name = base;
  for (int n = 2; taken(name); ++n) name = base + " " + std::to_string(n);
  return name;
}

}  // namespace

void sweep_all_browsers_thread() {
  std::thread([] {
    auto services = node::node_services();
    if (services->sweep_automation_browsers) services->sweep_automation_browsers(true);
  }).detach();
}

Result<Json> set_node_switch(const NodeUiState& state, std::string_view kind, bool on) {
  if (kind != "agent" && kind != "browser") return fail(std::string(texts::kBadSwitch));
  const bool browser = kind == "browser";
  PELLIX_TRY(Json answer, change_config(
                              state,
                              [&](node::RawCfg& cfg) -> Status {
                                (browser ? cfg.node.browser_tasks : cfg.node.agent_tasks) = on;
                                return {};
                              },
                              [&] { return pellix::fill(texts::kSwitchLog, kind, on); }));
  if (browser) {
    if (on) {
      auto services = node::node_services();
      if (services->start_stock_warmup) services->start_stock_warmup();
    } else {
      sweep_all_browsers_thread();
    }
  }
  return answer;
}

Result<Json> set_node_mode(const NodeUiState& state, std::string_view mode) {
  if (mode != "full" && mode != "default") return fail(std::string(texts::kBadLevel));
  return change_config(
      state,
      [&](node::RawCfg& cfg) -> Status {
        cfg.node.mode = std::string(mode);
        return {};
      },
      [&] { return pellix::fill(texts::kNodeModeLog, mode); });
}

Result<Json> add_share(const NodeUiState& state, const FolderPicker& pick) {
  std::optional<std::string> picked = pick ? pick(texts::kPickFolderTitle) : std::nullopt;
  if (!picked) return Json{{"ok", true}, {"canceled", true}};
  // "\" is an ordinary file-name character here: the path stays as picked.
  const std::string path = std::move(*picked);
  if (!utf8::is_valid(path)) return fail(std::string(texts::kPickedPathNotText));

  PELLIX_TRY(node::RawCfg cfg, node::load_config(*state.store));
  for (const auto& s : cfg.fs_shares) {
    if (s.path == path) return fail(std::string(texts::kFolderAlreadyShared));
  }
  const std::string name = free_share_name(cfg.fs_shares, base_name_of(path));
  cfg.fs_shares.push_back(node::FsShare{name, path, "rw"});
  PELLIX_TRY_VOID(node::store_config(*state.store, cfg));
  node::node_log(pellix::fill(texts::kShareAddedLog, name));

  const node::NodeStateRead seen = node::read_node_state(state.node_dir);
  return Json{{"ok", true},
              {"online", seen.online},
              {"device", seen.name},
              {"shares", shares_json(cfg.fs_shares)},
              {"added", name}};
}

Result<Json> remove_share(const NodeUiState& state, std::string_view name) {
  const std::string wanted = trimmed(name);
  return change_config(
      state,
      [&](node::RawCfg& cfg) -> Status {
        const auto removed =
            std::erase_if(cfg.fs_shares, [&](const node::FsShare& s) { return trimmed(s.name) == wanted; });
        if (removed == 0) return fail(std::string(texts::kShareNotFound));
        return {};
      },
      [&] { return pellix::fill(texts::kShareRemovedLog, name); });
}

Result<Json> set_share_mode(const NodeUiState& state, std::string_view name, std::string_view mode) {
  if (mode != "ro" && mode != "rw") return fail(std::string(texts::kBadLevel));
  return change_config(
      state,
      [&](node::RawCfg& cfg) -> Status {
        bool matched = false;
        for (auto& s : cfg.fs_shares) {
          if (trimmed(s.name) != name) continue;
          s.mode = std::string(mode);
          matched = true;
        }
        if (!matched) return fail(std::string(texts::kShareNotFound));
        return {};
      },
      [&] { return pellix::fill(texts::kShareModeLog, name, mode); });
}

}  // namespace pellix::shell::bridge
