// The agent's web_fetch tool: one public web page as text. Runs in every
// control mode and carries no credential of the node.
//
// The guard: the URL's host must not be local or private by name or literal,
// every address it resolves to must be public, and the transfer connects only
// to those checked addresses (a name that answers differently the second time
// gains nothing). Redirects are reported, never followed.
//
// Thread-safety: calls share nothing; any number may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/tools/public_address.hpp"

namespace pellix::tools {

struct WebFetchTimings {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{20'000};  // connect, head and body
};

inline constexpr std::size_t kFetchBodyLimit = 8u << 20;   // bytes
inline constexpr std::size_t kFetchTextLimit = 65'536;     // characters

// Where the fetch looks names up, which addresses it refuses and what TLS it
// trusts. The tool always uses system_fetch_network(); tests pass their own.
struct FetchNetwork {
  // Blocking; run on the blocking pool. An error text is never shown.
  std::function<Result<std::vector<IpAddress>>(const std::string& host)> resolve;
  AddressPolicy non_public = &is_non_public_ip;
  std::string extra_ca_file;  // PEM trusted besides the system's CAs; empty: none
};

// getaddrinfo with port 80, is_non_public_ip, no extra CA.
FetchNetwork system_fetch_network();

// The fetch with a given network; `blocking` runs the name lookup.
boost::asio::awaitable<exec::ToolOutcome> web_fetch_with(Json args, FetchNetwork network, WebFetchTimings timings,
                                                         boost::asio::any_io_executor blocking);

// The tool: the system's network and the documented limits.
boost::asio::awaitable<exec::ToolOutcome> web_fetch_tool(Json args, boost::asio::any_io_executor blocking);

}  // namespace pellix::tools
