// Absolute URLs split into what a connection needs, for the HTTP and the
// WebSocket clients alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::net {

struct UrlParts {
  bool tls = false;
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 0;
  std::string target;    // path and query, at least "/"; no fragment
  std::string userinfo;  // before "@" in the authority, still percent-encoded
};

// `plain` and `tls` are the two accepted schemes ("http"/"https", "ws"/"wss"),
// compared exactly. Nothing for any other URL, and for one with user info
// unless `allow_userinfo`.
std::optional<UrlParts> parse_url(std::string_view url, std::string_view plain, std::string_view tls,
                                  bool allow_userinfo = false);

// "host" or "host:port" as a Host header names it: brackets around IPv6, the
// scheme's default port left out.
std::string host_header(const UrlParts& url);

// The absolute URL a redirect's Location names, seen from `base`; the text as
// it is when it already carries a scheme.
std::string resolve_location(const UrlParts& base, std::string_view plain, std::string_view tls,
                             std::string_view location);

// Percent-decoding of user info; invalid escapes stay as written.
std::string percent_decode(std::string_view text);

}  // namespace pellix::net
