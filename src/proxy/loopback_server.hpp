// The loopback HTTP server on 127.0.0.1: the embedded web UI, the health probe,
// and the routes that forward to the cloud origins and model endpoints.
//
// Requests whose Host is not "127.0.0.1:{port}" or "localhost:{port}" get 403:
// a page on another name that resolves to 127.0.0.1 (DNS rebinding) must not
// reach the UI origin's forwarding routes or its captured login.
//
// Lifetime: the set-up keeps the returned LoopbackProxy for the life of the
// process; destroying it stops the server and joins its threads (tests).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/router.hpp"
#include "src/proxy/proxy_state.hpp"

namespace pellix::proxy {

inline constexpr std::uint16_t kDefaultUiPort = 9117;

// PELLIX_UI_PORT: an optional "+", then ASCII digits only, at most 65535; any
// other text, and an unset variable, give 9117. "0" asks for a free port.
std::uint16_t parse_ui_port(std::optional<std::string_view> value);
std::uint16_t ui_port_from_env();

// Whether a Host header value names this server: "127.0.0.1:{port}" or
// "localhost:{port}", the name compared without regard to case.
bool host_is_loopback_origin(std::string_view host, std::uint16_t port);

struct LoopbackTimings {
  int connect_attempts = 100;
  std::chrono::milliseconds connect_pause{50};
};

struct LoopbackProxyParams {
  std::string kivra_url;
  std::string moxdal_url;
  std::optional<JoinOnLogin> join;
  ProxyForwarders forwarders;
  // Nothing: PELLIX_UI_PORT (or 9117).
  std::optional<std::uint16_t> port;
  LoopbackTimings timings;
  unsigned threads = 0;  // 0: one per processor
};

class LoopbackProxy {
 public:
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  std::uint16_t port() const;
  const ProxyState& state() const;

  struct Impl;
  explicit LoopbackProxy(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Binds at once (a taken port fails with the bind text, no wait), then
// returns when a TCP connection to 127.0.0.1:{port} succeeds. Errors are the
// fatal start-up texts.
Result<std::unique_ptr<LoopbackProxy>> start_loopback_proxy(LoopbackProxyParams params);

// The route table on a built state; `port` is read per request by the Host check.
net::Router build_loopback_router(std::shared_ptr<const ProxyState> state, ProxyForwarders forwarders,
                                  std::shared_ptr<const std::atomic<std::uint16_t>> port);

}  // namespace pellix::proxy
