// A project's verification profile: the commands detected from its marker
// files, overridden per project by the user's verify-profiles.json in the
// node folder. The key of a project is "{share}/{path}" with the path exactly
// as the task gave it.
//
// Thread-safety: stateless; the file is read afresh on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::node::agent {

// The marker files that exist and read as UTF-8, in marker order, handed to
// the engine's build-chain detection.
std::optional<exec::VerifyProfile> detect_project_markers(const std::filesystem::path& project_dir);

// The stored member of the project, or null (no file, not JSON, not an
// object, no member); never an error.
Json load_verify_profile(const std::filesystem::path& node_dir, const std::string& share, const std::string& path);

// Per command: the string "off" switches it off, another non-blank string
// replaces it (trimmed), anything else keeps the detected one.
exec::VerifyProfile parse_verify_profile(const exec::VerifyProfile& detected, const Json& stored);

}  // namespace pellix::node::agent
