#include "src/node/browser/sweep.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/files.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/douyin_profile_slot.hpp"

namespace pellix::node::browser {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBrowserNames[] = {"chromium", "chrome", "google-chrome", "chromium-browser",
                                              "msedge",   "microsoft-edge"};
constexpr std::string_view kProfileFlag = "--user-data-dir=";

struct Target {
  int pidfd;
  std::optional<fs::path> temp_profile;  // removed once the browser is gone
};

std::optional<pid_t> pid_of(const fs::path& entry) {
  const std::string name = entry.filename().string();
  pid_t pid = 0;
  auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (err != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string exe_name(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
  if (ec) return {};
  std::string name = exe.filename().string();
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return name;
}

bool is_browser_name(std::string_view name) {
  for (auto n : kBrowserNames)
    if (name == n) return true;
  return false;
}

std::optional<pid_t> parent_of(pid_t pid) {
  auto stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat", 4096);
  if (!stat.ok()) return std::nullopt;
  const auto close = stat->rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 4);  // ") S " then the ppid
  pid_t ppid = 0;
  auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
  if (err != std::errc()) return std::nullopt;
  return ppid;
}

std::vector<std::string> args_of(pid_t pid) {
  std::vector<std::string> out;
  auto raw = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline", 1u << 20);
  if (!raw.ok()) return out;
  std::string_view rest(*raw);
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

// The marked profile of a browser's command line; `temp` tells a temporary one.
std::optional<fs::path> marked_profile(const std::vector<std::string>& args, const SweepSpec& spec, bool& temp) {
  for (const auto& a : args) {
    if (!std::string_view(a).starts_with(kProfileFlag)) continue;
    const fs::path dir = fs::path(a.substr(kProfileFlag.size())).lexically_normal();
    if (spec.douyin_profile && dir == spec.douyin_profile->lexically_normal()) {
      temp = false;
      return dir;
    }
    if (!spec.temp_root.empty() && dir.parent_path() == spec.temp_root.lexically_normal() &&
        dir.filename().string().starts_with("pellix-")) {
      temp = true;
      return dir;
    }
  }
  return std::nullopt;
}

bool spared(pid_t pid, pid_t self, const std::string& self_name) {
  auto ppid = parent_of(pid);
  if (!ppid) return true;  // gone or unreadable: nothing to do
  if (*ppid == self) return true;
  const std::string parent = exe_name(*ppid);
  return is_browser_name(parent) || (!self_name.empty() && parent == self_name);
}

bool wait_gone(int pidfd, std::chrono::milliseconds limit) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace

void sweep_browsers(const SweepSpec& spec) {
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
  const std::string self_name = exe_name(self);
  std::vector<Target> targets;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = pid_of(it->path());
    if (!pid || *pid == self) continue;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pidfd < 0) continue;
    struct stat st {};
    bool temp = false;
    std::optional<fs::path> profile;
    const bool mine = ::stat(it->path().c_str(), &st) == 0 && st.st_uid == uid;
    if (mine && is_browser_name(exe_name(*pid))) profile = marked_profile(args_of(*pid), spec, temp);
    if (!profile || (!spec.kill_all && spared(*pid, self, self_name))) {
      ::close(pidfd);
      continue;
    }
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
    targets.push_back(Target{pidfd, temp ? profile : std::nullopt});
  }
  const auto deadline = std::chrono::steady_clock::now() + spec.grace;
  for (auto& t : targets) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!wait_gone(t.pidfd, std::max(left, std::chrono::milliseconds(0)))) {
      ::syscall(SYS_pidfd_send_signal, t.pidfd, SIGKILL, nullptr, 0);
      wait_gone(t.pidfd, std::chrono::milliseconds(1000));
    }
    ::close(t.pidfd);
    if (t.temp_profile) remove_browser_profile(*t.temp_profile);
  }
}

void sweep_automation_browsers(bool kill_all) {
  const auto settings = browser_settings();
  SweepSpec spec;
  spec.kill_all = kill_all;
  spec.douyin_profile = douyin_profile_slot();
  spec.temp_root = settings->temp_root;
  spec.grace = settings->timings.sweep_grace;
  sweep_browsers(spec);
}

}  // namespace pellix::node::browser
