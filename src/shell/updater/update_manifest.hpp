// The update manifest as both of its readers see it: the program's own
// precheck reader (platform entry versions only) and the updater facility's
// (top-level version, download address and signature of this platform).
// Both refuse a document with a key twice in one object, and both get at most
// kMaxManifestBytes from the host.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::shell::updater {

// Mf: every key optional; a missing `version` reads as empty text.
struct PrecheckManifest {
  std::string version;                            // read, never used
  std::map<std::string, std::string> platforms;  // target name → entry `version`
};

Result<PrecheckManifest> read_precheck_manifest(std::string_view body);

// What the facility offers: the top-level version, and this platform's
// download address and signature.
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// The facility's reading: nullopt when the top-level version does not parse
// or is not newer than `app_version` (no update).
Result<std::optional<UpdateOffer>> read_facility_manifest(std::string_view body, std::string_view app_version);

// The endpoint with every "{{target}}" replaced by this platform's target name.
std::string manifest_url(std::string_view endpoint);

}  // namespace pellix::shell::updater
