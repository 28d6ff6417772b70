// The sweep of leftover automation browsers: every browser process of this
// user whose --user-data-dir is the Douyin profile or a "pellix-…" folder in
// the temp root. Without kill-all it spares a browser started by another
// browser (its helpers), by this process, or by a process of this program's
// name (another running instance). Each target is held by a pidfd opened
// before it is checked, so a reused pid is never hit; SIGTERM, then SIGKILL
// after the grace. Temporary profiles of the browsers it ended are removed.
// Silent: no log line, no failure.
//
// Thread-safety: any thread; blocks the caller for at most the grace.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace pellix::node::browser {

struct SweepSpec {
  bool kill_all = false;
  std::optional<std::filesystem::path> douyin_profile;
  std::filesystem::path temp_root;
  std::chrono::milliseconds grace{2000};
};

void sweep_browsers(const SweepSpec& spec);

// The sweep with the settings and the Douyin profile slot.
void sweep_automation_browsers(bool kill_all);

}  // namespace pellix::node::browser
