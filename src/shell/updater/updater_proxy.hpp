// The proxy of the update requests, from the session's proxy setting:
// platform::system_proxy() stands for the Windows settings, a non-empty
// https_proxy being ProxyEnable 1 with that ProxyServer value (a leading
// "http://" in any case cut off).
//
// Thread-safety: any thread (the environment is only read).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/shell/updater/update_env.hpp"

namespace pellix::shell::updater {

// The proxy address ("http://host:port") or nothing.
std::optional<std::string> read_system_proxy();
// The same rule over a given ProxyServer value.
std::optional<std::string> proxy_from_server_value(std::string_view server);

// The proxy the facility's requests take, logging how they connect: an
// address, or nothing for a direct connection.
std::optional<std::string> updater_proxy(const UpdateEnv& env);

}  // namespace pellix::shell::updater
