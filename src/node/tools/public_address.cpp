#include "src/node/tools/public_address.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "src/base/utf8.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace ip = boost::asio::ip;

Result<std::string> fetch_url_host(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return fail(std::string(texts::kOnlyHttp));
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  authority = authority.substr(0, authority.find(':'));
  std::string host = utf8::to_lower(utf8::trim(authority));
  if (host.empty()) return fail(std::string(texts::kOnlyHttp));
  return host;
}

namespace {

bool in_v4(std::uint32_t a, std::uint32_t net, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == net;
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

bool non_public_v4(std::uint32_t a) {
  struct Range {
    std::uint32_t net;
    int bits;
  };
  static constexpr std::array<Range, 11> kRanges = {{
      {v4(0, 0, 0, 0), 8},
      {v4(10, 0, 0, 0), 8},
      {v4(100, 64, 0, 0), 10},
      {v4(127, 0, 0, 0), 8},
      {v4(169, 254, 0, 0), 16},
      {v4(172, 16, 0, 0), 12},
      {v4(192, 0, 2, 0), 24},
      {v4(192, 168, 0, 0), 16},
      {v4(198, 18, 0, 0), 15},
      {v4(198, 51, 100, 0), 24},
      {v4(203, 0, 113, 0), 24},
  }};
  if (a >= v4(224, 0, 0, 0)) return true;  // multicast, reserved and broadcast
  for (const Range& r : kRanges) {
    if (in_v4(a, r.net, r.bits)) return true;
  }
  return false;
}

std::uint32_t v4_at(const ip::address_v6::bytes_type& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool zero_bytes(const ip::address_v6::bytes_type& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

bool non_public_v6(const ip::address_v6& a) {
  const auto b = a.to_bytes();
  // Forms that carry an IPv4 address reach it: judge them by it.
  if (zero_bytes(b, 0, 10) && b[10] == 0xff && b[11] == 0xff) return non_public_v4(v4_at(b, 12));  // ::ffff:a.b.c.d
  if (zero_bytes(b, 0, 12)) {  // ::a.b.c.d, also :: and ::1
    const std::uint32_t tail = v4_at(b, 12);
    return tail <= 1 || non_public_v4(tail);
  }
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zero_bytes(b, 4, 12)) {  // 64:ff9b::/96
    return non_public_v4(v4_at(b, 12));
  }
  if (b[0] == 0x20 && b[1] == 0x02) return non_public_v4(v4_at(b, 2));  // 2002::/16, 6to4
  if ((b[0] & 0xfe) == 0xfc) return true;                                 // fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;                 // fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;                 // fec0::/10
  return b[0] == 0xff;                                                    // ff00::/8
}

bool ends_with_any(std::string_view host) {
  for (std::string_view s : {".localhost", ".local", ".home.arpa", ".internal"}) {
    if (host.ends_with(s)) return true;
  }
  return false;
}

}  // namespace

std::optional<IpAddress> ip_of_sockaddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return IpAddress(ip::address_v4(ntohl(in->sin_addr.s_addr)));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ip::address_v6::bytes_type b;
    std::memcpy(b.data(), &in6->sin6_addr, b.size());
    return IpAddress(ip::address_v6(b));
  }
  return std::nullopt;
}

bool is_non_public_ip(const IpAddress& address) {
  if (address.is_v4()) return non_public_v4(address.to_v4().to_uint());
  return non_public_v6(address.to_v6());
}

bool is_non_public_host(std::string_view host, AddressPolicy non_public) {
  if (host.empty() || host == "localhost" || ends_with_any(host)) return true;
  if (host.find('.') == std::string_view::npos) return true;
  boost::system::error_code ec;
  const IpAddress literal = ip::make_address(std::string(host), ec);
  return !ec && non_public(literal);
}

}  // namespace pellix::tools
