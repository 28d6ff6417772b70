#include "src/node/config.hpp"

#include <cstdlib>

#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/config_file_lock.hpp"
#include "src/node/config_toml.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

// The file holds the node token.
constexpr mode_t kConfigFileMode = 0600;

Status write_config_file(const std::filesystem::path& path, const RawCfg& cfg) {
  return write_file_atomic(path, encode_config(cfg), {.mode = kConfigFileMode, .force_mode = true});
}

ServerCfg trimmed_identity(const ServerCfg& id) {
  return ServerCfg{.base_url = id.base_url,
                   .token = std::string(utf8::trim(id.token)),
                   .name = std::string(utf8::trim(id.name))};
}

}  // namespace

std::uint64_t ConfigStore::parse_count() const {
  std::lock_guard<std::mutex> guard(mu_);
  return parses_;
}

std::shared_ptr<ConfigStore> make_config_store(std::filesystem::path path) {
  return std::make_shared<ConfigStore>(std::move(path));
}

std::filesystem::path node_config_path(const std::filesystem::path& data_dir) {
  const char* env = std::getenv(std::string(texts::kConfigPathEnv).c_str());
  if (env && utf8::is_valid(env)) return std::filesystem::path(env);
  return data_dir / texts::kConfigFileName;
}

Result<RawCfg> load_config(ConfigStore& store) {
  PELLIX_TRY(const std::int64_t mtime, file_mtime_ns_or_error(store.path_));
  {
    std::lock_guard<std::mutex> guard(store.mu_);
    if (store.mtime_ && *store.mtime_ == mtime) return store.cfg_;
    ++store.parses_;
  }
  PELLIX_TRY(RawCfg fresh, read_config_file(store.path_));
  std::lock_guard<std::mutex> guard(store.mu_);
  store.cfg_ = fresh;
  store.mtime_ = mtime;
  return fresh;
}

RawCfg cached_config(const ConfigStore& store) {
  std::lock_guard<std::mutex> guard(store.mu_);
  return store.cfg_;
}

Status store_config(ConfigStore& store, const RawCfg& cfg) {
  Status written;
  RawCfg stored = cfg;
  with_config_file_lock(store.path_, [&] {
    if (auto on_disk = read_config_file(store.path_)) stored.server = on_disk->server;
    written = write_config_file(store.path_, stored);
  });
  if (!written) return written;
  const auto mtime = file_mtime_ns(store.path_);
  std::lock_guard<std::mutex> guard(store.mu_);
  store.cfg_ = std::move(stored);
  store.mtime_ = mtime;
  return {};
}

Result<RawCfg> load_config_text_err(ConfigStore& store) {
  auto loaded = load_config(store);
  if (!loaded) return fail(fill(texts::kConfigUnreadable, loaded.error()));
  return cached_config(store);
}

bool full_control_on(ConfigStore& store) {
  auto loaded = load_config(store);
  return loaded && loaded->node.mode == texts::kControlFull;
}

bool browser_tasks_on(ConfigStore& store) {
  auto loaded = load_config(store);
  return loaded && loaded->node.browser_tasks;
}

std::vector<FsShare> load_config_or_default(ConfigStore& store) {
  auto loaded = load_config(store);
  if (!loaded) return {};
  return clean_shares(loaded->fs_shares);
}

std::vector<FsShare> clean_shares(const std::vector<FsShare>& shares) {
  std::vector<FsShare> out;
  for (const auto& share : shares) {
    const auto name = utf8::trim(share.name);
    if (name.empty()) continue;
    const auto path = utf8::trim(share.path);
    if (path.empty()) continue;
    out.push_back(FsShare{.name = std::string(name),
                          .path = std::string(path),
                          .mode = std::string(share.mode == texts::kShareModeRw ? texts::kShareModeRw
                                                                                : texts::kShareModeRo)});
  }
  return out;
}

Status save_pairing(const std::filesystem::path& path, const ServerCfg& identity) {
  const ServerCfg id = trimmed_identity(identity);
  Status result;
  with_config_file_lock(path, [&] {
    auto existing = read_config_file(path);
    if (existing) {
      if (!utf8::trim(existing->server.token).empty() && utf8::trim(existing->server.name) == id.name) {
        result = fail(fill(texts::kPairingExists, path.string()));
        return;
      }
      existing->server = id;
      result = write_config_file(path, *existing);
      return;
    }
    RawCfg fresh;
    fresh.server = id;
    if (auto made = make_dirs(path.parent_path()); !made) {
      result = made;
      return;
    }
    result = write_config_file(path, fresh);
  });
  return result;
}

}  // namespace pellix::node
