// The application's identity and shell settings: fixed at build time, the
// same on every computer, never read from a file at run time. Thread-safe
// (everything here is constant).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/app/build_settings.hpp"
#include "src/app/texts.hpp"

namespace pellix::app {

inline constexpr std::string_view kProductName = texts::kProductName;
inline constexpr std::string_view kIdentifier = texts::kIdentifier;
inline constexpr std::string_view kVersion = build::kVersion;
// Entries written by an earlier run are found again only under this name.
inline constexpr std::string_view kCredentialService = texts::kIdentifier;
// Development runs load the page from this local server instead of the
// embedded files.
inline constexpr unsigned kDevServerPort = build::kDevServerPort;

struct PackageInfo {
  std::string_view name = texts::kPackageName;
  std::string_view version = build::kVersion;
  std::string_view description = texts::kPackageDescription;
  std::string_view authors = texts::kAuthors;
};

// The maker's update host followed by the manifest path; "{{target}}" stays
// in place for the update check to fill in.
std::string updater_endpoint();

// The update trust anchor: standard base64 of a minisign public-key file.
std::string_view updater_pubkey();

// The shell's per-plugin settings: {"updater": {"endpoints": [..], "pubkey": ".."}}.
nlohmann::json plugin_settings();

// "desktop/" and the version: the value of the client header of forwarded calls.
std::string client_header_value();

// The shell's log folder inside the local data folder.
std::filesystem::path log_dir(const std::filesystem::path& local_data_dir);

}  // namespace pellix::app
