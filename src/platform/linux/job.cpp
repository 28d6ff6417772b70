#include "src/platform/job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <system_error>
#include <thread>

#include "src/base/os_error.hpp"
#include "src/platform/linux/job_supervisor.hpp"

extern char** environ;

namespace pellix::platform {
namespace {

using linux_job::StartFailure;
using linux_job::SupervisorPlan;

std::atomic<std::uint64_t> g_spawn_count{0};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Status open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return {};
}

// Reads exactly n bytes; false on end of file or error.
bool read_exact(int fd, void* out, std::size_t n) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

Result<std::vector<std::string>> child_environment(const ChildCommand& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  auto drop = [&env](std::string_view name) {
    std::erase_if(env, [name](const std::string& entry) { return env_name(entry) == name; });
  };
  for (const auto& name : cmd.env_unset) drop(name);
  for (const auto& [name, value] : cmd.env_set) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value))
      return fail(os_error_text(EINVAL));
    drop(name);
    env.push_back(name + "=" + value);
  }
  return env;
}

// The files execve tries, in order: the program itself when it names a path,
// else the program in each folder of the child's PATH (empty = current folder).
std::vector<std::string> exec_candidates(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return {program};
  std::string path = "/bin:/usr/bin";
  for (const auto& entry : env)
    if (env_name(entry) == "PATH") path = entry.substr(5);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    out.push_back(dir.empty() ? program : dir + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

constexpr std::chrono::milliseconds kCloseWait{5000};

void reap_blocking(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reaps the child within the limit; false when it still runs.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    reap_blocking(pid);  // no pidfd on this kernel: wait without a limit
    return true;
  }
  struct pollfd p = {pidfd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  ::close(pidfd);
  if (r == 0) return false;
  reap_blocking(pid);
  return true;
}

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

KillOnCloseJob::KillOnCloseJob(pid_t supervisor, int control_fd)
    : supervisor_(supervisor), control_fd_(control_fd) {}

KillOnCloseJob::~KillOnCloseJob() { close(); }

void KillOnCloseJob::close() {
  if (control_fd_ < 0) return;
  ::close(control_fd_);  // the supervisor sees end of file and kills the tree
  control_fd_ = -1;
  // It exits only once no process of the tree is left, normally within
  // milliseconds. A process it may not kill (another user's) keeps it going:
  // then a thread reaps it later, so that release never hangs.
  if (wait_for_exit(supervisor_, kCloseWait)) return;
  try {
    std::thread([pid = supervisor_] { reap_blocking(pid); }).detach();
  } catch (const std::system_error&) {
    // left as a zombie until the node exits
  }
}

bool KillOnCloseJob::ended() {
  if (control_fd_ < 0) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(supervisor_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  if (info.si_pid != supervisor_) return false;
  close();  // reaps at once: it has exited already
  return true;
}

namespace {

std::mutex g_kept_mu;
auto* g_kept = new std::vector<std::unique_ptr<KillOnCloseJob>>();  // never destroyed: lives to the exit

void drop_ended_jobs() {
  std::lock_guard lock(g_kept_mu);
  std::erase_if(*g_kept, [](const std::unique_ptr<KillOnCloseJob>& j) { return j->ended(); });
}

}  // namespace

void keep_job_until_exit(std::unique_ptr<KillOnCloseJob> job) {
  drop_ended_jobs();
  if (!job) return;
  const pid_t supervisor = job->supervisor_pid();
  {
    std::lock_guard lock(g_kept_mu);
    g_kept->push_back(std::move(job));
  }
  // A supervisor that ends with its tree is reaped at once, not left a zombie
  // until the next kept job.
  try {
    std::thread([supervisor] {
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(supervisor), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      drop_ended_jobs();
    }).detach();
  } catch (const std::system_error&) {
    // reaped with the next kept job
  }
}

SpawnedChild::SpawnedChild(SpawnedChild&& o) noexcept { *this = std::move(o); }

SpawnedChild& SpawnedChild::operator=(SpawnedChild&& o) noexcept {
  if (this == &o) return *this;
  release();
  pid = std::exchange(o.pid, -1);
  stdin_fd = std::exchange(o.stdin_fd, -1);
  stdout_fd = std::exchange(o.stdout_fd, -1);
  stderr_fd = std::exchange(o.stderr_fd, -1);
  status_fd = std::exchange(o.status_fd, -1);
  job = std::move(o.job);
  exit_code_ = std::exchange(o.exit_code_, std::nullopt);
  return *this;
}

SpawnedChild::~SpawnedChild() { release(); }

void SpawnedChild::release() noexcept {
  close_pipes();
  close_fd(status_fd);
  job.reset();
}

void SpawnedChild::close_pipes() {
  close_fd(stdin_fd);
  close_fd(stdout_fd);
  close_fd(stderr_fd);
}

std::optional<int> SpawnedChild::wait_exit(std::optional<std::chrono::milliseconds> timeout) {
  if (exit_code_) return exit_code_;
  if (status_fd < 0) return -1;
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(std::min<long long>(left, INT32_MAX)) : 0;
    }
    struct pollfd p = {status_fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return std::nullopt;
    int status = 0;
    exit_code_ = read_exact(status_fd, &status, sizeof status) ? exit_code_of(status) : -1;
    return exit_code_;
  }
}

Result<SpawnedChild> spawn_in_job(const ChildCommand& cmd) {
  g_spawn_count.fetch_add(1, std::memory_order_relaxed);

  // Everything the child needs is built here: after fork it may not allocate.
  if (cmd.program.empty()) return fail(os_error_text(ENOENT));
  std::vector<std::string> args{cmd.program};
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  for (const auto& a : args)
    if (has_nul(a)) return fail(os_error_text(EINVAL));
  PELLIX_TRY(std::vector<std::string> env, child_environment(cmd));
  std::vector<std::string> candidates = exec_candidates(cmd.program, env);
  std::string cwd = cmd.cwd ? cmd.cwd->string() : std::string();
  if (has_nul(cwd)) return fail(os_error_text(EINVAL));
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);
  std::vector<const char*> cand;
  for (const auto& c : candidates) cand.push_back(c.c_str());

  Pipe control, status, start_error, in, out, err;
  PELLIX_TRY_VOID(open_pipe(control));
  PELLIX_TRY_VOID(open_pipe(status));
  PELLIX_TRY_VOID(open_pipe(start_error));
  if (cmd.pipe_stdin) PELLIX_TRY_VOID(open_pipe(in));
  const bool to_file = cmd.output_fd >= 0;
  if (cmd.capture_stdout && !to_file) PELLIX_TRY_VOID(open_pipe(out));
  if (cmd.capture_stderr && !cmd.merge_stderr && !to_file) PELLIX_TRY_VOID(open_pipe(err));

  SupervisorPlan plan;
  plan.node_pid = ::getpid();
  plan.control_fd = control.read.get();
  plan.status_fd = status.write.get();
  plan.start_error_fd = start_error.write.get();
  plan.stdin_fd = in.read.get();
  plan.stdout_fd = to_file ? cmd.output_fd : out.write.get();
  plan.stderr_fd = err.write.get();
  plan.merge_stderr = cmd.merge_stderr || to_file;
  plan.end_with_command = cmd.tree_ends_with_command;
  plan.cwd = cmd.cwd ? cwd.c_str() : nullptr;
  plan.candidates = cand.data();
  plan.candidate_count = static_cast<int>(cand.size());
  plan.argv = argv.data();
  plan.envp = envp.data();

  pid_t supervisor = ::fork();
  if (supervisor < 0) return fail(os_error_text(errno));
  if (supervisor == 0) linux_job::run_job_supervisor(plan);

  auto job = std::make_unique<KillOnCloseJob>(supervisor, control.write.release());
  control.read.reset();
  status.write.reset();
  start_error.write.reset();
  in.read.reset();
  out.write.reset();
  err.write.reset();

  // End of file here means the command's execve succeeded (the pipe is
  // close-on-exec) and the supervisor has let go of its copy.
  StartFailure failure{};
  if (read_exact(start_error.read.get(), &failure, sizeof failure))
    return fail(os_error_text(failure.err));  // the job's release reaps what is left
  std::int32_t pid = -1;
  if (!read_exact(status.read.get(), &pid, sizeof pid)) return fail(os_error_text(ECHILD));

  SpawnedChild child;
  child.pid = pid;
  child.stdin_fd = in.write.release();
  child.stdout_fd = out.read.release();
  child.stderr_fd = err.read.release();
  child.status_fd = status.read.release();
  child.job = std::move(job);
  return child;
}

std::uint64_t job_spawn_count() { return g_spawn_count.load(std::memory_order_relaxed); }

}  // namespace pellix::platform
