#include "src/platform/system_proxy.hpp"

#include <cstdlib>

namespace pellix::platform {
namespace {

std::optional<std::string> env_either(const char* lower, const char* upper) {
  for (const char* name : {lower, upper})
    if (const char* v = std::getenv(name); v && *v) return std::string(v);
  return std::nullopt;
}

}  // namespace

SystemProxy system_proxy() {
  return SystemProxy{env_either("http_proxy", "HTTP_PROXY"), env_either("https_proxy", "HTTPS_PROXY"),
                     env_either("no_proxy", "NO_PROXY")};
}

}  // namespace pellix::platform
