// The proxy the user has set for the session: on Linux the http_proxy,
// https_proxy and no_proxy environment variables (the lower-case name wins
// over the upper-case one; an empty value counts as unset). Read afresh at
// every call, so a change takes effect at the next request that asks.
//
// Thread-safety: safe from any thread as long as nobody changes the
// environment at the same time.
#pragma once

#include <optional>
#include <string>

namespace pellix::platform {

struct SystemProxy {
  std::optional<std::string> http;      // proxy for http:// requests, as written
  std::optional<std::string> https;     // proxy for https:// requests, as written
  std::optional<std::string> no_proxy;  // comma-separated hosts that go direct
};

SystemProxy system_proxy();

}  // namespace pellix::platform
