#include "src/net/proxy_route.hpp"

#include <algorithm>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/net/http_types.hpp"
#include "src/net/texts.hpp"

namespace pellix::net {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool bypasses_proxy(std::string_view no_proxy, std::string_view host) {
  while (!no_proxy.empty()) {
    const auto comma = no_proxy.find(',');
    std::string_view entry = trim_blanks(no_proxy.substr(0, comma));
    no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    while (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    if (iequals(host, entry)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        iequals(host.substr(host.size() - entry.size()), entry)) {
      return true;
    }
  }
  return false;
}

Result<std::optional<ProxyRoute>> proxy_route(const UrlParts& target, const platform::SystemProxy& settings) {
  const std::optional<std::string>& chosen = target.tls ? settings.https : settings.http;
  if (!chosen) return std::optional<ProxyRoute>();
  if (settings.no_proxy && bypasses_proxy(*settings.no_proxy, target.host)) return std::optional<ProxyRoute>();
  // Like curl, a proxy written without a scheme is an HTTP proxy.
  const std::string written = chosen->find("://") == std::string::npos ? "http://" + *chosen : *chosen;
  auto parts = parse_url(written, "http", "", true);
  if (!parts || parts->tls) return fail(fill(texts::kUnsupportedProxy, *chosen));
  ProxyRoute route;
  if (!parts->userinfo.empty()) route.authorization = "Basic " + base64_encode(percent_decode(parts->userinfo));
  parts->userinfo.clear();
  route.proxy = std::move(*parts);
  return std::optional<ProxyRoute>(std::move(route));
}

}  // namespace pellix::net
