// SipHash with a chosen number of compression and finalisation rounds
// (SipHash-c-d). The idle-loop breaker uses SipHash-1-3 with a zero key.
#pragma once

#include <cstdint>
#include <string_view>

namespace pellix::exec {

std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c_rounds, int d_rounds);

inline std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  return siphash(k0, k1, data, 1, 3);
}

}  // namespace pellix::exec
