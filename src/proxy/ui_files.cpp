#include "src/proxy/ui_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "src/app/ui_page_policy.hpp"
#include "src/net/http_types.hpp"
#include "src/proxy/texts.hpp"

namespace pellix::proxy {

namespace {

struct MimeEntry {
  std::string_view ext;
  std::string_view type;
};

// The first type the usual extension table gives; only what a web UI build holds.
constexpr std::array<MimeEntry, 16> kMimeTypes{{
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
}};

}  // namespace

const app::EmbeddedUiFile* lookup_ui_asset(std::string_view relative_path) {
  std::string key(relative_path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return app::find_embedded_ui_file(key);
}

std::string ui_lookup_key(std::string_view path) {
  if (path.empty() || path == "/") return "index.html";
  const auto first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

std::string_view ui_content_type(std::string_view key) {
  const auto slash = key.find_last_of('/');
  const std::string_view segment = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = segment.find_last_of('.');
  if (dot == std::string_view::npos) return texts::kOctetStream;
  std::string ext(segment.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& m : kMimeTypes)
    if (m.ext == ext) return m.type;
  return texts::kOctetStream;
}

boost::asio::awaitable<void> serve_ui_or_forward(const ProxyState& state, const ProxyForwarders& forwarders,
                                                 const net::ServerRequest& req, net::HttpResponder& res) {
  const app::EmbeddedUiFile* file = lookup_ui_asset(ui_lookup_key(req.path));
  if (file == nullptr) {
    if (forwarders.forward_upstream) {
      co_await forwarders.forward_upstream(state, state.moxdal_url, req, res);
    } else {
      (void)co_await res.send(502, {}, {});  // no forwarder wired: nothing to reach
    }
    co_return;
  }
  // The method is not looked at: any method on a file's path gets the file.
  // The body goes out of the program's read-only data without a copy.
  net::HttpHeaders headers;
  headers.emplace_back("Content-Type", std::string(ui_content_type(file->path)));
  headers.emplace_back("Cache-Control", std::string(texts::kNoCache));
  headers.emplace_back("Content-Length", std::to_string(file->bytes.size()));
  // The Host guard admitted only the loopback origin, so the page's own origin is this one.
  if (const std::string* host = net::find_header(req.headers, "host"); host != nullptr && app::is_ui_page_path(file->path)) {
    std::string origin = "http://" + *host;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    headers.emplace_back("Content-Security-Policy", app::ui_page_csp(std::span(&origin, 1)));
  }
  if (!(co_await res.start(200, std::move(headers))).ok()) co_return;
  if (!(co_await res.write(file->bytes)).ok()) co_return;
  (void)co_await res.finish();
}

}  // namespace pellix::proxy
