// Which HTTP proxy carries a request, from the session's proxy settings
// (platform::system_proxy), read as curl reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/url.hpp"
#include "src/platform/system_proxy.hpp"

namespace pellix::net {

struct ProxyRoute {
  UrlParts proxy;              // the proxy's own address (plain HTTP)
  std::string authorization;   // "Basic ..." from the proxy URL's user info, or empty
};

// Whether `no_proxy` (comma-separated; "*" for all; a name also covers its
// subdomains, a leading "." alike) sends `host` direct.
bool bypasses_proxy(std::string_view no_proxy, std::string_view host);

// Nothing: go direct. An error for a proxy URL that is not plain http://.
Result<std::optional<ProxyRoute>> proxy_route(const UrlParts& target, const platform::SystemProxy& settings);

}  // namespace pellix::net
