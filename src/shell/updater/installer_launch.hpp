// Starts a verified installer as a process of its own: a new session (so it
// outlives this program and its job supervision), stdio on /dev/null, no
// other inherited descriptors, and the program's path as its one argument
// (it waits for the program to end, replaces it and starts it again).
#pragma once

#include <filesystem>

#include "src/base/result.hpp"

namespace pellix::shell::updater {

// Fails with the system's reason when the installer could not be started.
Status start_installer(const std::filesystem::path& installer, const std::filesystem::path& program);

}  // namespace pellix::shell::updater
