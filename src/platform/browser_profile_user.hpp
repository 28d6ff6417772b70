// Whether a Chromium-family browser is running on a profile folder. A running
// browser writes its profile back, so a folder it holds cannot really be
// deleted while it runs.
//
// Thread-safety: any thread; reads the file system and the process table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pellix::platform {

// The id of a live process that uses `profile`: the one its "SingletonLock"
// names when that process lives on this host, else any process started with
// --user-data-dir naming the folder. None when no browser holds it (a lock
// left behind by a dead process or another host counts as none).
std::optional<std::int64_t> browser_on_profile(const std::filesystem::path& profile);

}  // namespace pellix::platform
