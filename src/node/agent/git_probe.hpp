// git for the landing check and the commit habit: run_git runs one git
// command in a folder under its own time limit, in its own kill-on-close job,
// with prompts, pager and editor switched off (a push that would wait for
// credentials fails instead) but with the user's HOME and configuration;
// outside full control with every program setting neutralised (git_guard).
//
// Thread-safety: any number of calls at once; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/result.hpp"
#include "src/node/agent/git_guard.hpp"
#include "src/node/tools/shell_command.hpp"

namespace pellix::node::agent {

// Limits are seconds; `commands.second` says how long a second lasts.
struct GitTimings {
  std::uint64_t probe_secs = 30;
  tools::CommandTimings commands;
};

// The trimmed stdout (invalid UTF-8 replaced), or "git 起不来（本机没装？）：{}",
// "git {} 超时（{}s）", the first 200 characters of stderr, or "git {} 退出码 {}".
boost::asio::awaitable<Result<std::string>> run_git(std::filesystem::path folder, std::vector<std::string> args,
                                                    std::uint64_t limit_secs, GitTimings timings = {},
                                                    RepoConfig config = RepoConfig::kNeutralised);

// The six probe commands one after another, summarised; never fails.
boost::asio::awaitable<exec::GitState> probe_git_worktree(std::filesystem::path folder, GitTimings timings = {},
                                                         RepoConfig config = RepoConfig::kNeutralised);

}  // namespace pellix::node::agent
