// The agent's run_cmd tool: one shell command in the foreground (its
// CommandResult) or in the background (a BackgroundRun whose log lies in
// ".nobrel" and whose tree lives until it ends, is stopped with the note's
// command, or the node exits). The full-control gate is the executor's.
//
// Thread-safety: any number of calls at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/node/tools/command_profile.hpp"
#include "src/node/tools/shell_command.hpp"
#include "src/node/tools/tool_call_ctx.hpp"

namespace pellix::tools {

// "timeout_secs": a non-negative integer clamped to 5..300, anything else 120.
std::uint64_t run_cmd_timeout(const Json& args);

struct BackgroundRunOptions {
  const CommandProfile* profile = &host_command_profile();  // the note's stop command
  // The folder of ".nobrel" when the working folder is unusable; empty: the
  // system's temporary folder.
  std::filesystem::path temp_dir;
};

// The success value is a CommandResult or a BackgroundRun JSON object; every
// failure is one of the command texts. No exception escapes.
boost::asio::awaitable<exec::ToolOutcome> run_cmd_tool(Json args, std::optional<std::filesystem::path> workdir,
                                                       CommandTimings timings = {},
                                                       BackgroundRunOptions background = {});

// Fills the executor's run_cmd slot with run_cmd_tool.
void install_run_cmd(ToolBackends& backends, CommandTimings timings = {}, BackgroundRunOptions background = {});

// A command started in the background; as JSON {"log","note","ok"(true),"pid"}.
struct BackgroundRun {
  std::uint32_t pid = 0;  // the shell's
  std::string log;        // the log path as text
  std::string note;       // with the profile's stop command
};

// stop_pid: the job's supervisor on Linux (its SIGTERM ends the whole tree).
BackgroundRun make_background_run(std::string log, std::uint32_t pid, std::uint32_t stop_pid,
                                  const CommandProfile& profile);
Json background_run_json(const BackgroundRun& run);

}  // namespace pellix::tools
