#include "src/node/browser/browser_settings.hpp"

#include <mutex>

namespace pellix::node::browser {

namespace {

std::mutex g_mu;
std::shared_ptr<const BrowserSettings> g_settings;

}  // namespace

void set_browser_settings(BrowserSettings settings) {
  auto next = std::make_shared<const BrowserSettings>(std::move(settings));
  std::lock_guard lk(g_mu);
  g_settings = std::move(next);
}

std::shared_ptr<const BrowserSettings> browser_settings() {
  std::lock_guard lk(g_mu);
  if (!g_settings) g_settings = std::make_shared<const BrowserSettings>();
  return g_settings;
}

}  // namespace pellix::node::browser
