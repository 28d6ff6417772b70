// Start at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop).
#pragma once

#include <filesystem>
#include <string>

#include "src/base/result.hpp"

namespace pellix::platform {

struct AutostartEntry {
  std::string app_id;           // file name without ".desktop"
  std::string name;             // shown by the session manager
  std::filesystem::path exec;   // the program to start
  std::filesystem::path autostart_dir;  // empty: $XDG_CONFIG_HOME/autostart
};

// Whether the entry exists and is not disabled (Hidden=true or X-GNOME-Autostart-enabled=false).
Result<bool> autostart_enabled(const AutostartEntry& entry);
Status autostart_enable(const AutostartEntry& entry);
// Removing a missing entry succeeds.
Status autostart_disable(const AutostartEntry& entry);

}  // namespace pellix::platform
