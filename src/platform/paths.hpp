// The user's folders after the XDG base-directory rules, and the app's local
// data folder inside them. Values are read from the environment at every call
// (tests point them elsewhere); a variable that is unset, empty or not an
// absolute path counts as unset.
//
// Thread-safety: safe from any thread as long as nobody changes the
// environment at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::platform {

// The application identifier: the name of the app's folders.
inline constexpr std::string_view kAppIdentifier = "com.orvane.pellix";

// $HOME, else the home folder of the user's account entry.
Result<std::filesystem::path> home_dir();

Result<std::filesystem::path> xdg_data_home();    // $XDG_DATA_HOME or ~/.local/share
Result<std::filesystem::path> xdg_config_home();  // $XDG_CONFIG_HOME or ~/.config
Result<std::filesystem::path> xdg_cache_home();   // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR; it has no fallback.
std::optional<std::filesystem::path> xdg_runtime_dir();

// $XDG_DATA_HOME/<identifier>: where conf.toml, accounts.json, update.log
// and (by default) home-node.toml live. Not created here.
Result<std::filesystem::path> app_local_data_dir(std::string_view identifier = kAppIdentifier);

}  // namespace pellix::platform
