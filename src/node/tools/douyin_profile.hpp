// The folder of the Douyin browser login profile and its reset.
//
// Thread-safety: any thread. reset_douyin_login is blocking (it deletes a
// folder) and takes the login record's lock only to clear it.
#pragma once

#include <filesystem>

#include "src/base/result.hpp"

namespace pellix::tools {

// $DOUYIN_PROFILE when set to a non-empty, valid UTF-8 value; otherwise
// node_dir/profiles/douyin. This is the chooser of the profile slot.
std::filesystem::path douyin_profile_dir(const std::filesystem::path& node_dir);

// Deletes the chosen profile folder (without following links) and empties the
// login record and the failure count. Succeeds doing nothing when no folder
// was chosen or it is absent; refuses a folder that does not look like a
// browser profile, and one a running browser holds (it would write the login
// back). A refusal changes nothing.
Status reset_douyin_login();

}  // namespace pellix::tools
