#include "src/base/text_template.hpp"
#include "src/net/texts.hpp"
#include "src/net/url.hpp"
#include "src/net/ws_client.hpp"

namespace pellix::net {

Result<WsUrl> parse_ws_url(std::string_view url) {
  auto parts = parse_url(url, "ws", "wss");
  if (!parts) return fail(fill(texts::kWsBadUrl, url));
  return std::move(*parts);
}

}  // namespace pellix::net
