// The node configuration (home-node.toml): records, the cached store and its
// readers and writers.
//
// Thread-safety: every function may be called from any thread. A ConfigStore's
// lock guards only its cache and is never held during file input or output.
// Writes of one file (store_config, save_pairing) are serialised process-wide
// by with_config_file_lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/result.hpp"

namespace pellix::node {

struct ServerCfg {
  std::string base_url;
  std::string token;  // empty after trimming: not paired
  std::string name;
  bool operator==(const ServerCfg&) const = default;
};

struct UlvediCfg {
  std::string dir;
  bool operator==(const UlvediCfg&) const = default;
};

struct NodeCfg {
  std::string mode;  // exactly "full" is full control
  bool agent_tasks = true;
  bool browser_tasks = false;
  bool operator==(const NodeCfg&) const = default;
};

struct FsShare {
  std::string name;
  std::string path;
  std::string mode;  // exactly "rw" allows writing
  bool operator==(const FsShare&) const = default;
};

struct RawCfg {
  ServerCfg server;
  UlvediCfg ulvedi;
  NodeCfg node;
  std::vector<FsShare> fs_shares;
  bool operator==(const RawCfg&) const = default;
};

// One configuration file plus the last configuration read or written and the
// file's modification time at that moment. Shared by reference among the
// owner's threads (make_config_store); several stores may cover one file and
// meet only through the file.
class ConfigStore {
 public:
  explicit ConfigStore(std::filesystem::path path) : path_(std::move(path)) {}
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // How many times this store has parsed the file (a cache hit parses nothing).
  std::uint64_t parse_count() const;

 private:
  friend Result<RawCfg> load_config(ConfigStore&);
  friend RawCfg cached_config(const ConfigStore&);
  friend Status store_config(ConfigStore&, const RawCfg&);

  const std::filesystem::path path_;
  mutable std::mutex mu_;
  RawCfg cfg_;
  std::optional<std::int64_t> mtime_;
  std::uint64_t parses_ = 0;
};

std::shared_ptr<ConfigStore> make_config_store(std::filesystem::path path);

// HOME_NODE_CONFIG when set (valid UTF-8, taken unchanged, even empty), else
// data_dir/home-node.toml.
std::filesystem::path node_config_path(const std::filesystem::path& data_dir);

// Brings the cache up to date with the file (parsing only when the file's
// modification time differs) and returns a copy. Fails with the OS text when
// the file cannot be queried, even if the cache holds a configuration.
Result<RawCfg> load_config(ConfigStore& store);

// The cached configuration; never touches the file.
RawCfg cached_config(const ConfigStore& store);

// Writes the whole record (atomic replace, 0600) and makes it the cache. The
// identity (`server`) belongs to pairing: when the file on disk decodes, its
// `server` section is kept, so a settings write cannot drop a fresh token.
Status store_config(ConfigStore& store, const RawCfg& cfg);

// load_config with its failure as "配置读不了: {}".
Result<RawCfg> load_config_text_err(ConfigStore& store);

// True only when the file reads and node.mode is exactly "full".
bool full_control_on(ConfigStore& store);
// The loaded browser_tasks; false when the file does not read.
bool browser_tasks_on(ConfigStore& store);
// The cleaned share list (clean_shares) of the loaded file; empty when it does not read.
std::vector<FsShare> load_config_or_default(ConfigStore& store);

// Trims names and paths, drops shares blank in either, and maps every mode
// other than exactly "rw" to "ro". Order kept, duplicates kept.
std::vector<FsShare> clean_shares(const std::vector<FsShare>& shares);

// Reads and decodes the file by the store's rules (what pairing checks before
// it asks the server); does not touch any store.
Result<RawCfg> read_config_file(const std::filesystem::path& path);

// Records a pairing identity in the file at `path` (base_url unchanged, token
// and name trimmed), keeping the rest of a readable file; an unreadable file is
// replaced by the default configuration plus the identity, its folders created.
// Refuses with "配置已存在: {}（不动它）" when the file already holds a token
// under the same trimmed name.
Status save_pairing(const std::filesystem::path& path, const ServerCfg& identity);

}  // namespace pellix::node
