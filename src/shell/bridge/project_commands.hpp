// The bodies of the project-folder commands: a task's project folder in the
// file manager and its landing check, saved screenshots, files a task
// produced (opened with the system's default program, never one that would
// run), and the acceptance-check profiles of whole shares.
//
// Thread-safety: land_check blocks (git) and runs on a thread of its own; the
// others run on the thread that delivers the command. None keeps state.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/agent/git_probe.hpp"
#include "src/shell/node_ui_state.hpp"

namespace pellix::shell::bridge {

// Opens a file with the program the desktop associates with it; does not wait.
using FileOpener = std::function<Status(const std::filesystem::path& file)>;

Result<Json> open_project_dir(const NodeUiState& state, const std::string& share, const std::string& path);
// Blocking: the git probe runs on the calling thread.
Result<Json> land_check(const NodeUiState& state, const std::string& share, const std::string& path,
                        node::agent::GitTimings timings = {});
Result<Json> read_screen_image(const NodeUiState& state, const std::string& name);
Result<Json> open_artifact(const FileOpener& open, const std::string& name, const std::string& b64);
Result<Json> verify_profiles(const NodeUiState& state);
Result<Json> verify_profile_set(const NodeUiState& state, const std::string& share, const std::string& tier,
                                const std::string& mode, const std::string& cmd);

// $XDG_CACHE_HOME/com.orvane.pellix/pellix-artifacts.
Result<std::filesystem::path> artifacts_dir();

}  // namespace pellix::shell::bridge
