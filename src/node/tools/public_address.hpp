// The public-address guard of the web fetch: which URLs, host names and
// addresses the agent may read. Everything here is pure.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "src/base/result.hpp"

namespace pellix::tools {

using IpAddress = boost::asio::ip::address;

// The lower-cased host of an "http://" or "https://" URL (user part and port
// dropped; a bracketed IPv6 literal comes out as "["), or "只抓 http/https 网页".
Result<std::string> fetch_url_host(std::string_view url);

// Not public: loopback, private, shared, link-local, documentation, benchmark
// and multicast/reserved IPv4 ranges; for IPv6 ::, ::1, fc00::/7, fe80::/10,
// fec0::/10, ff00::/8, and the IPv4 inside ::ffff:a.b.c.d, ::a.b.c.d,
// 64:ff9b::/96 and 2002::/16 judged as IPv4.
bool is_non_public_ip(const IpAddress& address);

// The address of an IPv4 or IPv6 socket address; none for other families.
std::optional<IpAddress> ip_of_sockaddr(const sockaddr* sa);

// The policy a host check uses for address literals.
using AddressPolicy = bool (*)(const IpAddress&);

// Not fetchable by its name alone: empty, localhost and the local suffixes,
// no dot, or an address literal the policy refuses.
bool is_non_public_host(std::string_view host, AddressPolicy non_public = &is_non_public_ip);

}  // namespace pellix::tools
