#include "src/node/tools/douyin_cookies.hpp"

namespace pellix::tools {

std::vector<std::pair<std::string, std::string>> douyin_cookie_pairs(const std::vector<BrowserCookie>& cookies,
                                                                     std::string_view cookie_domain) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const BrowserCookie& c : cookies) {
    if (c.domain.find(cookie_domain) != std::string::npos) out.emplace_back(c.name, c.value);
  }
  return out;
}

}  // namespace pellix::tools
