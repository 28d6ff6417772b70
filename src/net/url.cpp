/*
 * Splits absolute URLs into connection parts and builds the strings that go back out: Host values
 * and redirect targets. parse_url() cuts the text from the outside in (scheme, authority, user
 * info, host and port, then target) and gives nothing as soon as one part is malformed.
 * resolve_location() works on such a parsed base and uses host_header() to rebuild its origin. The
 * functions share no state.
 */
#include "src/net/url.hpp"

#include <cctype>
#include <charconv>

namespace pellix::net {

namespace {

// Looks for a colon after a leading letter and scheme characters. "a/b:c" is relative, because the
// slash ends the scan before the colon is reached.
bool has_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url, std::string_view plain, std::string_view tls,
                                  bool allow_userinfo) {
  UrlParts out;
  std::string_view rest;
  auto scheme_is = [&](std::string_view scheme) {
    return url.size() > scheme.size() + 3 && url.starts_with(scheme) && url.substr(scheme.size(), 3) == "://";
  };
  if (scheme_is(tls)) {
    out.tls = true;
    rest = url.substr(tls.size() + 3);
  } else if (scheme_is(plain)) {
    rest = url.substr(plain.size() + 3);
  } else {
    return std::nullopt;
  }
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  // The last "@" separates the user info, so an earlier one stays part of it: "a@b@h" gives user
  // info "a@b" and host "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!allow_userinfo) return std::nullopt;
    out.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }

  std::string_view port_text;
  // An IPv6 address holds colons itself, so the port is looked for only after the closing bracket.
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const auto colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
  }
  if (out.host.empty()) return std::nullopt;
  // Keeps spaces, control characters and non-ASCII bytes out of the host, which later goes into
  // the Host header.
  for (unsigned char c : out.host) {
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  }
  out.port = out.tls ? 443 : 80;
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The whole text must be a number from 1 to 65535: "80x" stops early at "x" and is refused, as
    // are "0" and "70000".
    if (ec != std::errc{} || p != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  if (tail.empty()) {
    out.target = "/";
  } else if (tail.front() == '?') {
    out.target = "/" + std::string(tail);
  } else {
    out.target = std::string(tail);
  }
  // A space or line break here would break up the request line. Bytes from 0x80 up pass, unlike in
  // the host.
  for (unsigned char c : out.target) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return out;
}

std::string host_header(const UrlParts& u) {
  // Only an IPv6 host contains a colon, so "::1" with port 8443 becomes "[::1]:8443".
  std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  const bool default_port = u.port == (u.tls ? 443 : 80);
  return default_port ? host : host + ":" + std::to_string(u.port);
}

std::string resolve_location(const UrlParts& base, std::string_view plain, std::string_view tls,
                             std::string_view location) {
  if (has_scheme(location)) return std::string(location);
  const std::string scheme(base.tls ? tls : plain);
  if (location.starts_with("//")) return scheme + ":" + std::string(location);
  const std::string origin = scheme + "://" + host_header(base);
  if (location.starts_with("/")) return origin + std::string(location);
  const std::string_view path = std::string_view(base.target).substr(0, base.target.find('?'));
  if (location.starts_with("?")) return origin + std::string(path) + std::string(location);
  // Replaces what follows the last slash of the base path: from "/a/b?x=1", location "c" gives
  // "/a/c".
  const auto slash = path.rfind('/');
  return origin + std::string(path.substr(0, slash + 1)) + std::string(location);
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a "%" too near the end is copied like any other
    // character.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace pellix::net
