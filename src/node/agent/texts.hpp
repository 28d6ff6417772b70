// The agent task runner's own texts, byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::agent::texts {

// Saved dialogues.
inline constexpr std::string_view kSessionsFolder = "agent-sessions";

// Screenshot files.
inline constexpr std::string_view kScreensFolder = "screens";
inline constexpr std::string_view kBadScreenName = "截图名不对";
inline constexpr std::string_view kScreenUnreadable = "截图读不出: {}";

}  // namespace pellix::node::agent::texts
