// One child process in its own kill-on-close job, awaited on the caller's
// executor: both output pipes read to their end and the exit awaited, under
// an optional deadline. The shared core of the shell commands and git.
//
// Thread-safety: each call owns its child; any number may run at once.
// Lifetime: the job is released (the whole tree killed) on every way out,
// also when the caller cancels the wait or drops the coroutine.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "src/platform/job.hpp"

namespace pellix::tools {

struct ChildRun {
  enum class End { finished, start_failed, read_failed, timed_out };
  End end = End::start_failed;
  int code = -1;         // finished: the exit code (128+signal when signalled)
  std::string out, err;  // finished: the raw bytes of stdout and stderr, at most the kept size
  std::size_t out_dropped = 0, err_dropped = 0;  // bytes read past the kept size and discarded
  std::string error;     // start_failed, read_failed: the OS text
};

// The deadline counts from the start; none waits without a limit. Output and
// exit both have to be complete before it for the run to count as finished.
// Of each stream at most `keep_bytes` are held; the rest is read and dropped.
boost::asio::awaitable<ChildRun> run_child_in_job(
    platform::ChildCommand cmd, std::optional<std::chrono::milliseconds> deadline,
    std::size_t keep_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace pellix::tools
