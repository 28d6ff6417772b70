// Whole seconds since the Unix epoch as the node writes them: 0 when the clock
// reads before the epoch.
#pragma once

#include <cstdint>

#include "src/base/clock.hpp"

namespace pellix::node {

inline std::int64_t node_unix_seconds() {
  const std::int64_t s = unix_seconds();
  return s < 0 ? 0 : s;
}

}  // namespace pellix::node
