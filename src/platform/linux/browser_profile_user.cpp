#include "src/platform/browser_profile_user.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include "src/base/files.hpp"

namespace pellix::platform {

namespace fs = std::filesystem;

namespace {

bool process_lives(std::int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string host_name() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// Chromium's lock is a symbolic link whose target is "{host}-{pid}".
std::optional<std::int64_t> lock_holder(const fs::path& profile) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(profile / "SingletonLock", ec);
  if (ec) return std::nullopt;
  const std::string text = target.string();
  const auto dash = text.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  std::int64_t pid = 0;
  const char* first = text.data() + dash + 1;
  const char* last = text.data() + text.size();
  auto [end, err] = std::from_chars(first, last, pid);
  if (err != std::errc() || end != last) return std::nullopt;
  if (std::string_view(text).substr(0, dash) != host_name() || !process_lives(pid)) return std::nullopt;
  return pid;
}

// The same folder, compared after both are made canonical where they exist.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

bool names_profile(std::string_view cmdline, const fs::path& profile) {
  static constexpr std::string_view kFlag = "--user-data-dir=";
  while (!cmdline.empty()) {
    const auto nul = cmdline.find('\0');
    const std::string_view arg = cmdline.substr(0, nul);
    if (arg.starts_with(kFlag) && same_folder(fs::path(std::string(arg.substr(kFlag.size()))), profile)) return true;
    if (nul == std::string_view::npos) break;
    cmdline.remove_prefix(nul + 1);
  }
  return false;
}

std::optional<std::int64_t> process_with_profile(const fs::path& profile) {
  std::error_code ec;
  const std::int64_t self = ::getpid();
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::int64_t pid = 0;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || p != name.data() + name.size() || pid == self) continue;
    auto cmdline = read_file(it->path() / "cmdline", 1u << 20);
    if (cmdline.ok() && names_profile(*cmdline, profile)) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> browser_on_profile(const fs::path& profile) {
  if (auto pid = lock_holder(profile)) return pid;
  return process_with_profile(profile);
}

}  // namespace pellix::platform
