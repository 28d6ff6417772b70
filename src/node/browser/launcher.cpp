#include "src/node/browser/launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <thread>

#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/node/browser/texts.hpp"
#include "src/platform/find_browser.hpp"

extern char** environ;

namespace pellix::node::browser {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

std::atomic<std::uint64_t> g_launches{0};

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::optional<std::string> display_of(const BrowserSettings& settings) {
  if (settings.display) return settings.display->empty() ? std::nullopt : settings.display;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* v = std::getenv(name); v && *v) return std::string(v);
  }
  return std::nullopt;
}

Result<fs::path> make_temp_profile(const fs::path& root, const std::string& prefix) {
  std::string tmpl = (root / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return fail(pellix::fill(texts::kProfileFailed, os_error_text(errno)));
  return fs::path(tmpl);  // mkdtemp makes it 0700
}

// The child's environment: ours, with DISPLAY set when the settings name one.
std::vector<std::string> child_env(const BrowserSettings& settings) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (settings.display && kv.starts_with("DISPLAY=")) continue;
    env.emplace_back(kv);
  }
  if (settings.display && !settings.display->empty()) env.push_back("DISPLAY=" + *settings.display);
  return env;
}

struct Pipes {
  int node_read = -1, node_write = -1, child_in = -1, child_out = -1;
  void close_child_ends() {
    if (child_in >= 0) ::close(child_in);
    if (child_out >= 0) ::close(child_out);
    child_in = child_out = -1;
  }
  void close_all() {
    close_child_ends();
    if (node_read >= 0) ::close(node_read);
    if (node_write >= 0) ::close(node_write);
    node_read = node_write = -1;
  }
};

Result<Pipes> make_pipes() {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(to_child[0]);
    ::close(to_child[1]);
    return fail(os_error_text(err));
  }
  Pipes p;
  // The child's ends move above 4 so that placing them on 3 and 4 never overwrites the other.
  p.child_in = ::fcntl(to_child[0], F_DUPFD_CLOEXEC, 10);
  p.child_out = ::fcntl(from_child[1], F_DUPFD_CLOEXEC, 10);
  ::close(to_child[0]);
  ::close(from_child[1]);
  p.node_write = to_child[1];
  p.node_read = from_child[0];
  if (p.child_in < 0 || p.child_out < 0) {
    int err = errno;
    p.close_all();
    return fail(os_error_text(err));
  }
  return p;
}

Result<pid_t> spawn_browser(const fs::path& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const Pipes& pipes) {
  std::vector<char*> argv;
  std::string argv0 = program.string();
  argv.push_back(argv0.data());
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipes.child_in, 3);
  posix_spawn_file_actions_adddup2(&fa, pipes.child_out, 4);
  posix_spawn_file_actions_addclosefrom_np(&fa, 5);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv0.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

}  // namespace

void remove_browser_profile(const fs::path& dir) {
  // The browser's helpers may still be writing for a moment after it ended.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec && !fs::exists(dir, ec)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}


std::vector<std::string> browser_args(const LaunchSpec& spec, const fs::path& profile, const LaunchHost& host,
                                      const std::vector<std::string>& extra_flags) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--password-store=basic",
  };
  if (!host.display) {
    args.push_back("--headless");
  } else if (!spec.visible) {
    args.push_back("--window-position=-32000,-32000");
    args.push_back("--window-size=1280,800");
  }
  if (host.root) args.push_back("--no-sandbox");  // the sandbox refuses to start as root
  for (const auto& f : extra_flags) args.push_back(f);
  if (spec.extra_arg) args.push_back(*spec.extra_arg);
  args.push_back("about:blank");
  return args;
}

BrowserProcess::BrowserProcess(pid_t pid, int pidfd, std::shared_ptr<DevToolsClient> client, fs::path profile,
                               bool owns_profile)
    : pid_(pid), pidfd_(pidfd), client_(std::move(client)), profile_(std::move(profile)), owns_profile_(owns_profile) {}

BrowserProcess::~BrowserProcess() { kill_now(); }

bool BrowserProcess::exited() {
  if (done_) return true;
  if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
  reap_and_clean();
  return true;
}

void BrowserProcess::reap_and_clean() {
  if (done_) return;
  done_ = true;
  ::waitpid(pid_, nullptr, WNOHANG);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  if (client_) client_->close();
  if (owns_profile_) remove_browser_profile(profile_);
}

void BrowserProcess::kill_now() {
  if (done_) return;
  if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  ::waitpid(pid_, nullptr, 0);
  done_ = true;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  if (client_) client_->close();
  if (owns_profile_) remove_browser_profile(profile_);
}

awaitable<bool> BrowserProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pidfd_ < 0) co_return true;
  const int fd = ::dup(pidfd_);
  if (fd < 0) co_return false;
  auto ex = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor watch(ex, fd);
  asio::steady_timer timer(ex, limit);
  auto r = co_await (watch.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(use_awaitable)) ||
                     timer.async_wait(asio::as_tuple(use_awaitable)));
  co_return r.index() == 0;
}

awaitable<void> BrowserProcess::close(const BrowserTimings& timings) {
  if (done_) co_return;
  if (client_ && !client_->closed()) {
    std::string method = "Browser.close";
    (void)co_await client_->call(std::move(method), Json::object(), std::string(), timings.close);
  }
  if (!co_await wait_exit(timings.close)) {
    kill_now();
    co_return;
  }
  ::waitpid(pid_, nullptr, 0);
  reap_and_clean();
}

awaitable<Result<BrowserPtr>> launch_chrome(LaunchSpec spec) {
  const auto settings = browser_settings();
  auto program = platform::find_browser(platform::BrowserSearch{settings->browser_path, std::nullopt});
  if (!program) co_return fail(std::string(texts::kNoBrowser));

  fs::path profile;
  const bool owns = !spec.profile;
  if (spec.profile) {
    profile = *spec.profile;
    std::error_code ec;
    fs::create_directories(profile, ec);
    if (ec) co_return fail(pellix::fill(texts::kProfileFailed, ec.message()));
  } else {
    PELLIX_CO_TRY(profile, make_temp_profile(settings->temp_root, spec.temp_prefix));
  }

  LaunchHost host{::geteuid() == 0, display_of(*settings).has_value()};
  const auto args = browser_args(spec, profile, host, settings->extra_flags);
  auto pipes = make_pipes();
  if (!pipes.ok()) {
    if (owns) remove_browser_profile(profile);
    co_return fail(pellix::fill(texts::kLaunchFailed, pipes.error()));
  }
  g_launches.fetch_add(1);
  auto pid = spawn_browser(*program, args, child_env(*settings), *pipes);
  pipes->close_child_ends();
  if (!pid.ok()) {
    pipes->close_all();
    if (owns) remove_browser_profile(profile);
    co_return fail(pellix::fill(texts::kLaunchFailed, pid.error()));
  }
  const int pidfd = open_pidfd(*pid);
  auto ex = co_await asio::this_coro::executor;
  auto client = DevToolsClient::start(ex, pipes->node_read, pipes->node_write);
  auto browser = std::make_shared<BrowserProcess>(*pid, pidfd, client, profile, owns);
  std::string method = "Browser.getVersion";
  auto hello = co_await client->call(std::move(method), Json::object(), std::string(), settings->timings.launch);
  if (!hello.ok()) {
    browser->kill_now();
    co_return fail(pellix::fill(texts::kLaunchFailed, hello.error()));
  }
  co_return browser;
}

std::uint64_t browser_launch_count() { return g_launches.load(); }

}  // namespace pellix::node::browser
