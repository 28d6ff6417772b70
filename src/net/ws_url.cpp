#include <charconv>

#include "src/base/text_template.hpp"
#include "src/net/texts.hpp"
#include "src/net/ws_client.hpp"

namespace pellix::net {

Result<WsUrl> parse_ws_url(std::string_view url) {
  auto bad = [&] { return fail(fill(texts::kWsBadUrl, url)); };
  WsUrl out;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return bad();
  }
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos) return bad();

  std::string_view port_text;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return bad();
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad();
      port_text = after.substr(1);
      if (port_text.empty()) return bad();
    }
  } else {
    const auto colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return bad();
    }
  }
  if (out.host.empty()) return bad();
  for (unsigned char c : out.host) {
    if (c <= 0x20 || c >= 0x7f) return bad();
  }
  out.port = out.tls ? 443 : 80;
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc{} || p != port_text.data() + port_text.size() || value == 0 || value > 65535) return bad();
    out.port = static_cast<std::uint16_t>(value);
  }
  if (tail.empty()) {
    out.target = "/";
  } else if (tail.front() == '?') {
    out.target = "/" + std::string(tail);
  } else {
    out.target = std::string(tail);
  }
  for (unsigned char c : out.target) {
    if (c <= 0x20 || c == 0x7f) return bad();
  }
  return out;
}

}  // namespace pellix::net
