// Fixed texts of the platform layer.
#pragma once

#include <string_view>

namespace pellix::platform::texts {

inline constexpr std::string_view kNoHomeDir = "找不到用户主目录";
inline constexpr std::string_view kThreadSpawnFailed = "failed to spawn thread";

}  // namespace pellix::platform::texts
