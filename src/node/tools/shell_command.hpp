// One shell command run to its end under a deadline: the foreground run_cmd
// and the acceptance checks. On this OS the shell is bash ("bash -c"); the
// process tree lives in its own kill-on-close job and is ended when the
// result has been read, at the deadline, or when the run is abandoned.
//
// Thread-safety: any number of runs at once; nothing is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::tools {

// Every limit of the command tools is a number of seconds; tests shorten
// what a second lasts.
struct CommandTimings {
  std::chrono::milliseconds second{1000};
  // run_cmd and the checks give run_powershell this much more before they
  // abandon it (seconds).
  std::uint64_t outer_grace_secs = 10;

  // none when secs × second would overflow: no deadline then.
  std::optional<std::chrono::milliseconds> span(std::uint64_t secs) const;
};

struct CommandResult {
  bool ok = false;          // code == 0
  std::int32_t code = -1;
  std::string stdout_text;  // decoded by decode_command_output
  std::string stderr_text;
  std::uint64_t timeout_secs = 0;
};

// {"code","ok","stderr","stdout","timeout_secs"}
Json command_result_json(const CommandResult& r);

struct ShellRun {
  std::string command;                          // run as it is
  std::optional<std::filesystem::path> workdir; // used when it is an existing folder
  std::uint64_t timeout_secs = 120;
};

// The program and arguments that run a command text in this OS's shell.
struct ShellLine {
  std::string program;
  std::vector<std::string> args;
};
ShellLine shell_line(const std::string& command);

// Fails with "命令起不来: {}" or "命令超时（>{}s）被收掉"; a non-zero exit is
// a result with ok false.
boost::asio::awaitable<Result<CommandResult>> run_powershell(ShellRun run, CommandTimings timings = {});

// run_powershell under the outer deadline of timeout + outer_grace_secs;
// nullopt when that passed first (the run is abandoned and its tree ended).
boost::asio::awaitable<std::optional<Result<CommandResult>>> run_powershell_bounded(ShellRun run,
                                                                                    CommandTimings timings = {});

}  // namespace pellix::tools
