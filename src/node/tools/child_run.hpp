// One child process in its own kill-on-close job, awaited on the caller's
// executor: both output pipes read to their end and the exit awaited, under
// an optional deadline. The shared core of the shell commands and git.
//
// Thread-safety: each call owns its child; any number may run at once.
// Lifetime: the job is released (the whole tree killed) on every way out,
// also when the caller cancels the wait or drops the coroutine.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "src/platform/job.hpp"

namespace pellix::tools {

struct ChildRun {
  enum class End { finished, start_failed, read_failed, timed_out };
  End end = End::start_failed;
  int code = -1;         // finished: the exit code (128+signal when signalled)
  std::string out, err;  // finished: the raw bytes of stdout and stderr
  std::string error;     // start_failed, read_failed: the OS text
};

// The deadline counts from the start; none waits without a limit. Output and
// exit both have to be complete before it for the run to count as finished.
boost::asio::awaitable<ChildRun> run_child_in_job(platform::ChildCommand cmd,
                                                  std::optional<std::chrono::milliseconds> deadline);

}  // namespace pellix::tools
