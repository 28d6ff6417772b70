#include "src/shell/pending_update.hpp"

#include <mutex>

namespace pellix::shell {

namespace {

std::mutex g_mu;
std::optional<std::string> g_version;

}  // namespace

std::optional<std::string> pending_update_get() {
  std::lock_guard lk(g_mu);
  return g_version;
}

void pending_update_set(std::optional<std::string> version) {
  std::lock_guard lk(g_mu);
  g_version = std::move(version);
}

}  // namespace pellix::shell
