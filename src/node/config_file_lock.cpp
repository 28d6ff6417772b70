#include "src/node/config_file_lock.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pellix::node {

namespace {

std::string lock_key(const std::filesystem::path& path) {
  std::error_code ec;
  auto key = std::filesystem::weakly_canonical(path, ec);
  if (ec) key = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) key = path.lexically_normal();
  return key.string();
}

std::recursive_mutex& lock_for(const std::string& key) {
  static std::mutex table_mu;
  // Entries live for the process: a node touches one or two config paths.
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> table;
  std::lock_guard<std::mutex> guard(table_mu);
  auto& slot = table[key];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace

void with_config_file_lock(const std::filesystem::path& path, const std::function<void()>& fn) {
  std::lock_guard<std::recursive_mutex> guard(lock_for(lock_key(path)));
  fn();
}

}  // namespace pellix::node
