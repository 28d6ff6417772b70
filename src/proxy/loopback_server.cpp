#include "src/proxy/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <thread>

#include "src/app/identity.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/net/http_server.hpp"
#include "src/net/io_loops.hpp"
#include "src/net/texts.hpp"
#include "src/proxy/texts.hpp"
#include "src/proxy/ui_files.hpp"

namespace pellix::proxy {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";

using PortCell = std::shared_ptr<const std::atomic<std::uint16_t>>;

std::size_t header_count(const net::HttpHeaders& headers, std::string_view name) {
  std::size_t n = 0;
  for (const auto& [k, v] : headers) n += net::iequals(k, name) ? 1 : 0;
  return n;
}

net::RouteHandler host_checked(PortCell port, net::RouteHandler inner) {
  return [port = std::move(port), inner = std::move(inner)](const net::ServerRequest& req,
                                                            net::HttpResponder& res) -> asio::awaitable<void> {
    // Only origin-form targets ("/…") with one Host: an absolute, authority or
    // asterisk target would be glued to an upstream's base as another host,
    // and a second Host lets the checked one differ from the one a peer reads.
    if (!req.target.starts_with('/') || header_count(req.headers, "host") > 1) {
      (void)co_await res.send(400, {}, {});
      co_return;
    }
    const std::string* host = net::find_header(req.headers, "host");
    if (host == nullptr || !host_is_loopback_origin(*host, port->load())) {
      (void)co_await res.send(403, {}, {});
      co_return;
    }
    co_await inner(req, res);
  };
}

asio::awaitable<void> health_check(const net::ServerRequest&, net::HttpResponder& res) {
  // Built before the co_await: GCC 12 mishandles braced lists inside one.
  net::HttpHeaders headers;
  headers.emplace_back("Content-Type", std::string(texts::kPlainTextUtf8));
  (void)co_await res.send(200, std::move(headers), std::string(texts::kHealthBody));
}

asio::awaitable<void> unwired(const net::ServerRequest&, net::HttpResponder& res) {
  (void)co_await res.send(502, {}, {});
}

// One TCP connection attempt to 127.0.0.1:port, closed at once.
bool can_connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The OS part of the network layer's bind error.
std::string os_text_of_bind_error(const std::string& error, std::uint16_t port) {
  const std::string prefix = fill(net::texts::kBindFailed, kLoopbackHost, port, "");
  return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

}  // namespace

std::uint16_t parse_ui_port(std::optional<std::string_view> value) {
  if (!value) return kDefaultUiPort;
  std::string_view v = *value;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return kDefaultUiPort;
  std::uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return kDefaultUiPort;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 65535) return kDefaultUiPort;
  }
  return static_cast<std::uint16_t>(n);
}

std::uint16_t ui_port_from_env() {
  const char* raw = std::getenv("PELLIX_UI_PORT");
  if (raw == nullptr || !utf8::is_valid(raw)) return kDefaultUiPort;
  return parse_ui_port(std::string_view(raw));
}

bool host_is_loopback_origin(std::string_view host, std::uint16_t port) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  if (host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  return name == kLoopbackHost || net::iequals(name, "localhost");
}

net::Router build_loopback_router(std::shared_ptr<const ProxyState> state, ProxyForwarders forwarders,
                                  PortCell port) {
  auto fw = std::make_shared<const ProxyForwarders>(std::move(forwarders));
  auto bind_state = [&](const ProxyHandler& h) -> net::RouteHandler {
    if (!h) return unwired;
    return [state, h](const net::ServerRequest& req, net::HttpResponder& res) { return h(*state, req, res); };
  };

  net::Router router;
  router.add("/api/{*rest}", {}, host_checked(port, bind_state(fw->forward_api)));
  router.add("/healthz", {"GET", "HEAD"}, host_checked(port, health_check));
  router.add("/llm/{*rest}", {}, host_checked(port, bind_state(fw->forward_llm)));
  router.set_fallback(host_checked(port, [state, fw](const net::ServerRequest& req, net::HttpResponder& res) {
    return serve_ui_or_forward(*state, *fw, req, res);
  }));
  return router;
}

struct LoopbackProxy::Impl {
  std::shared_ptr<const ProxyState> state;
  std::unique_ptr<net::IoLoops> io;
  std::unique_ptr<net::HttpServer> server;
  std::uint16_t port = 0;

  ~Impl() {
    if (server) server->stop();
    if (io) io->stop();
  }
};

LoopbackProxy::LoopbackProxy(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackProxy::~LoopbackProxy() = default;
std::uint16_t LoopbackProxy::port() const { return impl_->port; }
const ProxyState& LoopbackProxy::state() const { return *impl_->state; }

Result<std::unique_ptr<LoopbackProxy>> start_loopback_proxy(LoopbackProxyParams params) {
  const std::uint16_t wanted = params.port ? *params.port : ui_port_from_env();

  auto state = std::make_shared<ProxyState>();
  state->kivra_url = std::move(params.kivra_url);
  state->moxdal_url = std::move(params.moxdal_url);
  state->join = std::move(params.join);
  state->client_header_name = std::string(app::texts::kClientHeaderName);
  state->client_header_value = app::client_header_value();

  // Known before the bind unless the system picks the port.
  auto port_cell = std::make_shared<std::atomic<std::uint16_t>>(wanted);
  net::Router router = build_loopback_router(state, std::move(params.forwarders), port_cell);

  auto impl = std::make_unique<LoopbackProxy::Impl>();
  impl->state = state;
  const unsigned threads = params.threads ? params.threads : std::max(1u, std::thread::hardware_concurrency());
  impl->io = std::make_unique<net::IoLoops>(threads);

  net::HttpServerOptions opts;
  opts.host = std::string(kLoopbackHost);
  opts.port = wanted;
  opts.body_limit = 2u << 20;
  // A connection and its forwarding stay on one loop's thread.
  opts.connection_loops = impl->io->all();
  auto server = net::HttpServer::start(impl->io->at(0), std::move(opts), std::move(router));
  if (!server) return fail(fill(texts::kBindFailed, wanted, os_text_of_bind_error(server.error(), wanted)));
  impl->server = std::move(*server);
  impl->port = impl->server->port();
  port_cell->store(impl->port);

  for (int attempt = 0; attempt < params.timings.connect_attempts; ++attempt) {
    if (can_connect(impl->port)) return std::make_unique<LoopbackProxy>(std::move(impl));
    std::this_thread::sleep_for(params.timings.connect_pause);
  }
  return fail(fill(texts::kUnreachable, impl->port));
}

}  // namespace pellix::proxy
