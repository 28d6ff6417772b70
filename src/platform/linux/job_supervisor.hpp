// The supervisor side of a kill-on-close job: the code that runs in the child
// right after fork(). The node is multi-threaded, so everything reachable from
// run_job_supervisor is async-signal-safe: raw system calls, no allocation, no
// locks, no stdio. Everything it needs is prepared before the fork.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace pellix::platform::linux_job {

// What the supervisor sends on the exec-error pipe when the command could not
// be started; end of file without a message means the command is running.
enum class StartStage : std::int32_t { fork = 1, chdir = 2, exec = 3, stdio = 4 };
struct StartFailure {
  StartStage stage;
  std::int32_t err;  // errno
};

struct SupervisorPlan {
  pid_t node_pid = -1;
  // File descriptors the supervisor keeps; all are O_CLOEXEC. -1 = absent.
  int control_fd = -1;     // read end; end of file means "kill the tree"
  int status_fd = -1;      // write end: the command's pid, then its wait status
  int start_error_fd = -1; // write end of the exec-error pipe
  int stdin_fd = -1;       // the command's ends of its stdio pipes
  int stdout_fd = -1;
  int stderr_fd = -1;      // with merge_stderr the command's stderr is stdout_fd
  bool merge_stderr = false;
  bool end_with_command = false;       // the tree ends when the command exits
  const char* cwd = nullptr;           // nullptr: stay in the node's folder
  const char* const* candidates = nullptr;  // executable paths tried in order
  int candidate_count = 0;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// Never returns. Starts the command in its own process group, relays its pid
// and wait status on status_fd and, once control_fd reports end of file (or
// the node process is gone, or the command exited with end_with_command),
// SIGKILLs every descendant and exits. It also exits once no process of the
// tree is left.
[[noreturn]] void run_job_supervisor(const SupervisorPlan& plan);

}  // namespace pellix::platform::linux_job
