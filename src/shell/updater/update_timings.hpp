// Times and limits of the self-updater; tests pass scaled values.
#pragma once

#include <chrono>
#include <cstdint>

namespace pellix::shell::updater {

struct UpdateTimings {
  std::chrono::milliseconds first_wait = std::chrono::seconds(30);        // after set-up
  std::chrono::milliseconds after_success = std::chrono::seconds(90000);  // 25 hours
  std::chrono::milliseconds after_failure = std::chrono::seconds(600);
  std::chrono::milliseconds check_limit = std::chrono::seconds(20);       // one whole check
  std::chrono::milliseconds request_limit = std::chrono::seconds(15);     // one manifest request
  std::chrono::milliseconds install_limit = std::chrono::seconds(900);    // download and start
};

inline constexpr std::uint64_t kMaxInstallerBytes = 512ull << 20;
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

}  // namespace pellix::shell::updater
