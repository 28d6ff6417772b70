// Kill-on-close jobs. On Linux only the process that starts a tree can hold
// it, so a job starts its command itself: a small supervisor process (a child
// subreaper) runs the command and, when the job handle is released or the node
// process dies, kills every process of the tree, including grandchildren that
// called setsid.
//
// Thread-safety: each call makes a job of its own; a KillOnCloseJob has exactly
// one owner and is not shared between threads without the owner's own lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/base/result.hpp"

namespace pellix::platform {

// What to start. Streams not captured read from / write to /dev/null.
struct ChildCommand {
  std::string program;                 // looked up on PATH when it has no "/"
  std::vector<std::string> args;       // not including argv[0]
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env_set;  // added to / replacing the node's environment
  std::vector<std::string> env_unset;
  bool capture_stdout = true;
  bool capture_stderr = true;
  bool merge_stderr = false;           // stderr goes to the stdout pipe
  bool pipe_stdin = false;
};

// Owned handle of one job. Releasing it (destructor or close()) kills every
// process still in the job and reaps the supervisor.
class KillOnCloseJob {
 public:
  explicit KillOnCloseJob(pid_t supervisor, int control_fd);
  ~KillOnCloseJob();
  KillOnCloseJob(const KillOnCloseJob&) = delete;
  KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;

  // Kills the tree now; idempotent.
  void close();
  pid_t supervisor_pid() const { return supervisor_; }

 private:
  pid_t supervisor_;
  int control_fd_;
};

// The started child: its pid, the requested pipe ends (owned, -1 when not
// requested) and its job. Waiting goes through wait_exit, which reports the
// command's own exit status as relayed by the supervisor.
struct SpawnedChild {
  pid_t pid = -1;          // the command's pid
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int status_fd = -1;      // supervisor writes the command's wait status here
  std::unique_ptr<KillOnCloseJob> job;

  SpawnedChild() = default;
  SpawnedChild(SpawnedChild&&) noexcept;
  SpawnedChild& operator=(SpawnedChild&&) noexcept;
  ~SpawnedChild();

  // Blocks until the command exits or the timeout passes. Returns the exit
  // code (128+signal for a signalled command), or nullopt on timeout.
  std::optional<int> wait_exit(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Closes the pipe ends this struct still owns (not the job).
  void close_pipes();
};

// Starts the command inside a new kill-on-close job. Fails with the OS text
// when the program cannot be started.
Result<SpawnedChild> spawn_in_job(const ChildCommand& cmd);

// Processes started through spawn_in_job since the process began (tests use
// it to show that a gate started nothing).
std::uint64_t job_spawn_count();

}  // namespace pellix::platform
