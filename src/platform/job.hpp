// Kill-on-close jobs. On Linux only the process that starts a tree can hold
// it, so a job starts its command itself: a small supervisor process (a child
// subreaper) runs the command and, when the job handle is released or the node
// process dies, kills every process of the tree, including grandchildren that
// called setsid.
//
// The supervisor watches the read end of a control pipe whose write end only
// this process holds; the kernel closes it when the node dies in any way, so a
// kept handle ends its tree at the latest when the node process ends.
//
// Thread-safety: spawn_in_job may be called from any thread; each call makes a
// job of its own. A KillOnCloseJob and a SpawnedChild each have exactly one
// owner and are not shared between threads without the owner's own lock.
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
  std::string program;                 // looked up on the child's PATH when it has no "/"
  std::vector<std::string> args;       // not including argv[0]
  std::optional<std::filesystem::path> cwd;
  // Applied on top of the node's environment: env_unset first, then env_set
  // (which adds or replaces).
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_unset;
  bool capture_stdout = true;
  bool capture_stderr = true;
  bool merge_stderr = false;           // stderr goes to the stdout pipe
  bool pipe_stdin = false;
  // When >= 0, the command's stdout and stderr both go to this descriptor (a
  // log file), and the capture flags are ignored. The caller keeps and closes it.
  int output_fd = -1;
  // The whole tree ends when the command itself exits (a background run: a
  // kill of the pid the model was given stops everything it started).
  bool tree_ends_with_command = false;
};

// Owned handle of one job. Releasing it (destructor or close()) kills every
// process still in the job and reaps the supervisor. An owner that wants the
// tree to outlive its operation keeps the handle; the tree then ends when the
// handle is released or the node process exits.
class KillOnCloseJob {
 public:
  explicit KillOnCloseJob(pid_t supervisor, int control_fd);
  ~KillOnCloseJob();
  KillOnCloseJob(const KillOnCloseJob&) = delete;
  KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;

  // Kills the tree now and returns once every process of it is gone;
  // idempotent.
  void close();
  bool closed() const { return control_fd_ < 0; }
  // The supervisor's pid: SIGTERM to it ends the whole tree, like close().
  pid_t supervisor_pid() const { return supervisor_; }
  // True once the supervisor has exited by itself (its tree is gone, e.g.
  // after a SIGTERM); the handle is then closed and the supervisor reaped.
  bool ended();

 private:
  pid_t supervisor_;
  int control_fd_;
};

// The started child: its pid, the requested pipe ends (owned, -1 when not
// requested) and its job. Waiting goes through wait_exit, which reports the
// command's own exit status as relayed by the supervisor.
struct SpawnedChild {
  pid_t pid = -1;          // the command's pid (its own process group)
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The supervisor writes the command's wait status here (4 bytes, native
  // int) once the command exits; pollable, for callers that wait without a
  // thread. wait_exit reads it.
  int status_fd = -1;
  std::unique_ptr<KillOnCloseJob> job;

  SpawnedChild() = default;
  SpawnedChild(SpawnedChild&&) noexcept;
  SpawnedChild& operator=(SpawnedChild&&) noexcept;
  ~SpawnedChild();  // closes the pipes, then releases the job

  // Blocks until the command exits or the timeout passes (none: no limit).
  // Returns the exit code (128+signal for a signalled command; -1 when the
  // supervisor vanished without reporting one), or nullopt on timeout.
  // Once known, the code is kept and returned again at once.
  std::optional<int> wait_exit(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Closes the pipe ends this struct still owns (not the job, not status_fd).
  void close_pipes();

 private:
  std::optional<int> exit_code_;
  void release() noexcept;
};

// Starts the command inside a new kill-on-close job. Fails with the OS text
// ("No such file or directory (os error 2)") when the program cannot be
// started or the working folder cannot be entered; nothing keeps running then.
Result<SpawnedChild> spawn_in_job(const ChildCommand& cmd);

// Keeps a job open until the node process exits (a background command's
// tree outlives the call that started it). A supervisor that ends by itself
// (its tree is gone) is reaped as soon as it exits. Thread-safe.
void keep_job_until_exit(std::unique_ptr<KillOnCloseJob> job);

// Calls of spawn_in_job since the process began, failed starts included
// (tests use it to show that a gate started nothing).
std::uint64_t job_spawn_count();

}  // namespace pellix::platform
