#include "src/shell/bridge/bridge_pages.hpp"

#include <algorithm>

namespace pellix::shell::bridge {

BridgePages loopback_ui_pages(std::string_view ui_origin) {
  const std::string origin(ui_origin);
  return {origin + "/", origin + "/index.html"};
}

std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

bool is_bridge_page(const BridgePages& pages, std::string_view document_url) {
  const std::string_view bare = without_query(document_url);
  return std::find(pages.begin(), pages.end(), bare) != pages.end();
}

std::string user_script_pattern(std::string_view page_url) {
  std::string out(page_url);
  const auto authority = out.find("://");
  if (authority == std::string::npos) return out;
  const auto path = out.find('/', authority + 3);
  const auto colon = out.rfind(':', path);
  if (colon != std::string::npos && colon > authority + 2 && out.find(']', colon) == std::string::npos) {
    out.erase(colon, path == std::string::npos ? std::string::npos : path - colon);
  }
  return out;
}

}  // namespace pellix::shell::bridge
