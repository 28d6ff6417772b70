// LaunchSpec / launch_chrome: the one way the program starts an automation
// browser. The browser is a direct child holding only fds 0-2 (/dev/null) and
// the DevTools pipe on 3 (its input) and 4 (its output); no TCP debugging port
// is opened, and the browser ends by itself when the pipe closes, so a node
// that dies leaves none behind. Without a profile folder a private
// "pellix-…" folder (0700) is made under the temp root and removed after the
// browser has ended.
//
// Thread-safety: launch_chrome from any thread of the browser runtime; one
// BrowserProcess is used by one task at a time for closing (its client is
// shared freely).
#pragma once

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/base/result.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "src/node/browser/devtools_client.hpp"

namespace pellix::node::browser {

struct LaunchSpec {
  std::optional<std::filesystem::path> profile;  // kept; else a temporary one
  bool visible = false;                           // on screen; else parked (off screen, or headless)
  std::optional<std::string> extra_arg;
  std::string temp_prefix = "pellix-";            // name of the temporary profile
};

// What decides the flags besides the LaunchSpec.
struct LaunchHost {
  bool root = false;
  bool display = false;
};

// The browser's arguments (argv[1..]) for a profile folder.
std::vector<std::string> browser_args(const LaunchSpec& spec, const std::filesystem::path& profile,
                                      const LaunchHost& host, const std::vector<std::string>& extra_flags);

class BrowserProcess {
 public:
  BrowserProcess(pid_t pid, int pidfd, std::shared_ptr<DevToolsClient> client, std::filesystem::path profile,
                 bool owns_profile);
  ~BrowserProcess();  // kills what still runs, removes an owned profile
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::shared_ptr<DevToolsClient>& client() const { return client_; }
  const std::filesystem::path& profile() const { return profile_; }
  bool exited();

  // Asks the browser to close (so a profile is written back), waits up to the
  // close limit, then kills it; removes an owned profile. Idempotent.
  boost::asio::awaitable<void> close(const BrowserTimings& timings);
  // SIGKILL and reap at once; removes an owned profile. Idempotent.
  void kill_now();

 private:
  boost::asio::awaitable<bool> wait_exit(std::chrono::milliseconds limit);
  void reap_and_clean();

  pid_t pid_;
  int pidfd_;
  std::shared_ptr<DevToolsClient> client_;
  std::filesystem::path profile_;
  bool owns_profile_;
  bool done_ = false;
};

using BrowserPtr = std::shared_ptr<BrowserProcess>;

// Starts the browser and waits until its pipe answers. (GCC 12 breaks braced
// temporaries inside co_await expressions: pass a named spec.)
boost::asio::awaitable<Result<BrowserPtr>> launch_chrome(LaunchSpec spec);

// Removes a profile folder whose browser has ended, retrying while the
// browser's helpers still write into it for a moment.
void remove_browser_profile(const std::filesystem::path& dir);

// Browsers started since the process began (tests show that a refused task launched none).
std::uint64_t browser_launch_count();

}  // namespace pellix::node::browser
