/*
 * Joins build settings and fixed texts into the update address, plugin settings, client header and
 * log path. Nothing is cached: apart from the key, which is a view, each call builds its value
 * anew.
 */
#include "src/app/identity.hpp"

namespace pellix::app {

std::string updater_endpoint() {
  std::string url(build::kUpdateHost);
  url += texts::kUpdaterPath;
  return url;
}

std::string_view updater_pubkey() { return build::kUpdaterPubkey; }

nlohmann::json plugin_settings() {
  nlohmann::json updater = nlohmann::json::object();
  // Stays an array even though it holds a single endpoint.
  updater["endpoints"] = nlohmann::json::array({updater_endpoint()});
  updater["pubkey"] = std::string(updater_pubkey());
  return nlohmann::json::object({{"updater", std::move(updater)}});
}

std::string client_header_value() {
  std::string v(texts::kClientHeaderPrefix);
  v += kVersion;
  return v;
}

std::filesystem::path log_dir(const std::filesystem::path& local_data_dir) {
  return local_data_dir / std::string(texts::kLogFolderName);
}

}  // namespace pellix::app
