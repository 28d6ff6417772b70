// update.log in the local data folder: "[unix {seconds}] {message}" per line,
// only ever appended. Each line is one write() on an O_APPEND descriptor, so
// lines of concurrent writers (the update thread, an install) never mix.
// Every failure is swallowed: logging never stops the caller.
//
// Thread-safety: any thread, no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace pellix::shell::updater {

// Seconds since the Unix epoch; a clock before 1970 writes 0.
using UnixClock = std::function<std::int64_t()>;

void append_update_log(const std::filesystem::path& data_dir, std::string_view message, const UnixClock& now);

}  // namespace pellix::shell::updater
