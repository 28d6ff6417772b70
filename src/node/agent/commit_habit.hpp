// Closing habits of a task. The one this node carries out is "auto_commit":
// commit the project's changes with the task's title and, when its params ask
// with the JSON value true for `push`, push them. Never fails: every outcome is
// a note with two flags.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/node/agent/git_probe.hpp"

namespace pellix::node::agent {

// A habit from the payload's `habits` list: {"kind": text, "params": any}
// (other members ignored) or [kind, params]; nothing for any other shape.
std::optional<exec::HabitSpec> read_habit_spec(const Json& item);

// The first 24 characters of the `text` of the dialogue's first message, or "任务".
std::string habit_task_title(const std::vector<Json>& messages);

struct HabitRequest {
  exec::HabitSpec habit;
  // The session's project folder from locate_in_share; none: skipped.
  std::optional<std::filesystem::path> project_dir;
  std::string task_title;  // habit_task_title of the engine's message list
  RepoConfig repo_config = RepoConfig::kNeutralised;  // trusted only in full control
};

struct HabitResult {
  std::string note;
  bool ran = false;        // false when skipped (kind, folder, no repository, nothing to commit)
  bool succeeded = false;  // committed, and pushed when a push was asked for
};

// Step limits in seconds; `git.commands.second` says how long a second lasts.
struct HabitTimings {
  std::uint64_t status_secs = 30;
  std::uint64_t add_secs = 60;
  std::uint64_t commit_secs = 60;
  std::uint64_t head_secs = 15;
  std::uint64_t push_secs = 180;
  GitTimings git;
};

boost::asio::awaitable<HabitResult> run_commit_habit(HabitRequest req, HabitTimings timings = {});

}  // namespace pellix::node::agent
