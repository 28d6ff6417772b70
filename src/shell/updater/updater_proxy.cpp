#include "src/shell/updater/updater_proxy.hpp"

#include <cctype>

#include "src/base/text_template.hpp"
#include "src/net/http_client.hpp"
#include "src/platform/system_proxy.hpp"
#include "src/shell/updater/texts.hpp"

namespace pellix::shell::updater {

namespace {

// The registry value is read into a buffer of this many bytes, its end mark included.
constexpr std::size_t kServerValueBuffer = 512;
constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsEntry = "https=";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::optional<std::string> proxy_from_server_value(std::string_view server) {
  if (server.size() + 1 > kServerValueBuffer) return std::nullopt;
  std::string_view value = server;
  if (server.find('=') != std::string_view::npos) {
    std::optional<std::string_view> https;
    while (!https) {
      const auto semi = server.find(';');
      const std::string_view entry = server.substr(0, semi);
      if (entry.starts_with(kHttpsEntry)) https = entry.substr(kHttpsEntry.size());
      if (semi == std::string_view::npos) break;
      server.remove_prefix(semi + 1);
    }
    if (!https) return std::nullopt;
    value = *https;
  }
  if (value.empty() || value.find(':') == std::string_view::npos) return std::nullopt;
  return std::string(kHttpScheme) + std::string(value);
}

std::optional<std::string> read_system_proxy() {
  const auto https = platform::system_proxy().https;
  if (!https) return std::nullopt;
  std::string_view server = *https;
  if (starts_with_nocase(server, kHttpScheme)) server.remove_prefix(kHttpScheme.size());
  return proxy_from_server_value(server);
}

std::optional<std::string> updater_proxy(const UpdateEnv& env) {
  auto address = read_system_proxy();
  if (!address) {
    env.log(texts::kNoSystemProxy);
    return std::nullopt;
  }
  if (!net::parses_as_url(*address)) {
    env.log(texts::kBadSystemProxy);
    return std::nullopt;
  }
  env.log(fill(texts::kUsingSystemProxy, *address));
  return address;
}

}  // namespace pellix::shell::updater
