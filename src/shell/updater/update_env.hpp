// Everything the update check, loop and install work with: the app's updater
// settings, timings, the data folder and the few hooks into the desktop
// (notification, quit, the loop's sleep). The shell fills it at set-up; tests
// fill it with a fake host, keys of their own and scaled timings.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "src/shell/updater/update_log.hpp"
#include "src/shell/updater/update_timings.hpp"

namespace pellix::shell::updater {

struct UpdaterSettings {
  std::string endpoint;     // https URL with "{{target}}"
  std::string pubkey;       // standard base64 of a minisign public-key file
  std::string app_version;  // the version this program is
  std::string ca_file;      // PEM of the only CAs to trust (tests); empty: the system store
  std::uint64_t max_installer_bytes = kMaxInstallerBytes;
};

struct UpdateEnv {
  UpdaterSettings settings;
  UpdateTimings timings;
  std::filesystem::path data_dir;        // update.log and the downloads
  std::filesystem::path program_path;    // the installer's one argument
  UnixClock now;                         // empty: the system clock
  // notify_desktop; called from the update thread or an install, must not block.
  std::function<void(std::string title, std::string body)> notify;
  // Ends the app with exit code 0 once an installer runs (the exit sweep runs).
  std::function<void()> quit;
  // The loop's waits; false ends the loop (tests only). Empty: a plain sleep.
  std::function<bool(std::chrono::milliseconds)> sleep;

  void log(std::string_view message) const { append_update_log(data_dir, message, now); }
  void show(std::string title, std::string body) const {
    if (notify) notify(std::move(title), std::move(body));
  }
};

}  // namespace pellix::shell::updater
