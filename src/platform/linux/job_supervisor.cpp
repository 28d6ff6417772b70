#include "src/platform/linux/job_supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstddef>

// Only async-signal-safe calls below this line: this runs in the child of a
// fork() taken in a multi-threaded process.

namespace pellix::platform::linux_job {
namespace {

// The supervisor is single-threaded and owns its copy of these after fork, so
// static buffers keep the walk off the (borrowed) thread stack.
constexpr int kMaxPids = 4096;
pid_t g_pids[kMaxPids];
char g_read_buf[4096];
alignas(8) char g_dents_buf[4096];

struct Dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

void write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

[[noreturn]] void report_start_failure(int fd, StartStage stage, int err) {
  StartFailure f{stage, err};
  write_all(fd, &f, sizeof f);
  ::_exit(127);
}

// Appends the decimal digits of v to out; returns the new end.
char* put_number(char* out, long v) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

char* put_text(char* out, const char* s) {
  while (*s) *out++ = *s++;
  return out;
}

// Kills and records every pid listed in a /proc/<pid>/task/<tid>/children file.
void kill_listed_children(const char* path, int& count) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  long value = -1;
  for (;;) {
    ssize_t n = ::read(fd, g_read_buf, sizeof g_read_buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i <= n; ++i) {
      char c = i < n ? g_read_buf[i] : '\n';
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        continue;
      }
      if (i == n) break;  // a number may go on in the next chunk
      if (value > 0) {
        ::kill(static_cast<pid_t>(value), SIGKILL);
        if (count < kMaxPids) g_pids[count++] = static_cast<pid_t>(value);
      }
      value = -1;
    }
  }
  if (value > 0) {
    ::kill(static_cast<pid_t>(value), SIGKILL);
    if (count < kMaxPids) g_pids[count++] = static_cast<pid_t>(value);
  }
  ::close(fd);
}

// Children are listed per thread, so every task of the process is read.
void kill_children_of(pid_t pid, int& count) {
  char dir[64];
  char* end = put_number(put_text(dir, "/proc/"), pid);
  end = put_text(end, "/task");
  *end = '\0';
  int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  for (;;) {
    long n = ::syscall(SYS_getdents64, dfd, g_dents_buf, sizeof g_dents_buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<Dirent64*>(g_dents_buf + off);
      off += d->d_reclen;
      if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
      char path[96];
      char* p = put_text(path, dir);
      *p++ = '/';
      p = put_text(p, d->d_name);
      p = put_text(p, "/children");
      *p = '\0';
      kill_listed_children(path, count);
    }
  }
  ::close(dfd);
}

struct State {
  const SupervisorPlan* plan;
  pid_t command = -1;
  bool reported = false;
};

// Reaps what has ended; returns false once there is no child at all.
bool reap(State& st) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(-1, &status, WNOHANG);
    if (r > 0) {
      if (r == st.command && !st.reported) {
        st.reported = true;
        write_all(st.plan->status_fd, &status, sizeof status);
      }
      continue;
    }
    if (r == 0) return true;
    if (errno == EINTR) continue;
    return false;  // ECHILD
  }
}

// Orphans of the tree are reparented to this subreaper, so once it has no
// children left, nothing of the tree runs any more.
[[noreturn]] void kill_tree_and_exit(State& st) {
  const pid_t self = ::getpid();
  long pause_ms = 1;
  for (;;) {
    int count = 0;
    kill_children_of(self, count);
    for (int i = 0; i < count && i < kMaxPids; ++i) kill_children_of(g_pids[i], count);
    if (!reap(st)) break;
    // A process we may not signal (another user's) keeps us here; back off.
    struct timespec pause = {0, pause_ms * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    if (pause_ms < 100) pause_ms *= 2;
  }
  ::_exit(0);
}

void close_range_or_loop(unsigned lo, unsigned hi) {
  if (lo > hi) return;
  if (::syscall(SYS_close_range, lo, hi, 0) == 0) return;
  struct rlimit rl;
  unsigned limit = 1u << 20;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
    limit = static_cast<unsigned>(rl.rlim_cur);
  for (unsigned fd = lo; fd <= hi && fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor above 2 except the given ones (the node's other
// pipes must not be held open by this long-lived copy of the node).
void close_all_except(int* keep, int n) {
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && keep[j] < keep[j - 1]; --j) {
      int t = keep[j];
      keep[j] = keep[j - 1];
      keep[j - 1] = t;
    }
  unsigned lo = 3;
  for (int i = 0; i < n; ++i) {
    if (keep[i] < 3) continue;
    unsigned k = static_cast<unsigned>(keep[i]);
    if (k > lo) close_range_or_loop(lo, k - 1);
    if (k + 1 > lo) lo = k + 1;
  }
  close_range_or_loop(lo, UINT_MAX);
}

// Moves a descriptor out of 0..2, which the supervisor points at /dev/null.
int lift(int fd) {
  if (fd < 0 || fd > 2) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

[[noreturn]] void exec_command(const SupervisorPlan& plan) {
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);

  if (plan.stdin_fd >= 0 && ::dup2(plan.stdin_fd, 0) < 0)
    report_start_failure(plan.start_error_fd, StartStage::stdio, errno);
  if (plan.stdout_fd >= 0 && ::dup2(plan.stdout_fd, 1) < 0)
    report_start_failure(plan.start_error_fd, StartStage::stdio, errno);
  int err_src = plan.merge_stderr ? 1 : plan.stderr_fd;
  if (err_src >= 0 && ::dup2(err_src, 2) < 0)
    report_start_failure(plan.start_error_fd, StartStage::stdio, errno);

  if (plan.cwd && ::chdir(plan.cwd) != 0) report_start_failure(plan.start_error_fd, StartStage::chdir, errno);

  int err = ENOENT;
  bool denied = false;
  for (int i = 0; i < plan.candidate_count; ++i) {
    ::execve(plan.candidates[i], plan.argv, plan.envp);
    err = errno;
    if (err == EACCES) denied = true;
    // Like execvp: a miss in one PATH folder moves on to the next.
    if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
  }
  report_start_failure(plan.start_error_fd, StartStage::exec, denied && err != ENOEXEC ? EACCES : err);
}

}  // namespace

void run_job_supervisor(const SupervisorPlan& in) {
  SupervisorPlan plan = in;

  // Signals: the node's handlers mean nothing here. Terminating signals and
  // the parent-death signal arrive through a signalfd so that they end the
  // tree, not just the supervisor.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, nullptr);
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);

  // Out of the node's process group: a terminal's Ctrl-C reaches the node,
  // whose death then ends the tree through the control pipe.
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Fires when the forking thread exits too; the handler checks getppid().
  ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
  if (::getppid() != plan.node_pid) ::_exit(0);

  int* fds[] = {&plan.control_fd, &plan.status_fd, &plan.start_error_fd,
                &plan.stdin_fd, &plan.stdout_fd, &plan.stderr_fd};
  for (int* fd : fds) {
    if (*fd < 0) continue;
    int moved = lift(*fd);
    if (moved < 0) report_start_failure(plan.start_error_fd, StartStage::fork, errno);
    *fd = moved;
  }
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) report_start_failure(plan.start_error_fd, StartStage::stdio, errno);
  for (int target = 0; target < 3; ++target)
    if (null_fd != target && ::dup2(null_fd, target) < 0)
      report_start_failure(plan.start_error_fd, StartStage::stdio, errno);
  int keep[6];
  int nkeep = 0;
  for (int* fd : fds)
    if (*fd >= 3) keep[nkeep++] = *fd;
  close_all_except(keep, nkeep);  // also closes null_fd when it is above 2

  int sig_fd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sig_fd < 0) report_start_failure(plan.start_error_fd, StartStage::fork, errno);

  State st{&plan};
  pid_t child = ::fork();
  if (child < 0) report_start_failure(plan.start_error_fd, StartStage::fork, errno);
  if (child == 0) exec_command(plan);
  st.command = child;
  std::int32_t pid_msg = child;
  write_all(plan.status_fd, &pid_msg, sizeof pid_msg);
  ::close(plan.start_error_fd);
  for (int fd : {plan.stdin_fd, plan.stdout_fd, plan.stderr_fd})
    if (fd >= 0) ::close(fd);

  struct pollfd pfd[2] = {{plan.control_fd, POLLIN, 0}, {sig_fd, POLLIN, 0}};
  for (;;) {
    int r = ::poll(pfd, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      kill_tree_and_exit(st);
    }
    if (pfd[1].revents) {
      struct signalfd_siginfo info;
      while (::read(sig_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGCHLD) continue;
        if (sig == SIGUSR1 && ::getppid() == plan.node_pid) continue;  // only a thread ended
        kill_tree_and_exit(st);
      }
      if (!reap(st)) ::_exit(0);  // nothing of the tree is left
      if (st.reported && plan.end_with_command) kill_tree_and_exit(st);
    }
    if (pfd[0].revents) {
      char byte;
      ssize_t n = ::read(plan.control_fd, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) kill_tree_and_exit(st);
    }
  }
}

}  // namespace pellix::platform::linux_job
