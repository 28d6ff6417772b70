// The node name: the name under which this computer pairs and reports.
//
// Thread-safety: any thread. detect_node_name blocks its caller while the
// `hostname` command runs (at most about NodeNameTimings::overall).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::node {

struct NodeNameTimings {
  std::chrono::milliseconds overall{3000};      // wait for `hostname` in all
  std::chrono::milliseconds poll{20};           // poll period while it runs
  std::chrono::milliseconds after_exit{200};    // wait for its output once it has ended
};

// First 40 characters, lower-cased, trimmed; nothing when that is empty.
std::optional<std::string> clean_node_name(std::string_view candidate);

// The first usable of HOME_NODE_NAME, COMPUTERNAME, the output of `hostname`
// and HOSTNAME, else "desktop-pc". Never empty.
std::string detect_node_name(const NodeNameTimings& timings = {});

// The output of `hostname` run in a kill-on-close job, bounded by the timings;
// nothing when it cannot be started. The job is gone when this returns.
std::optional<std::string> hostname_output(const NodeNameTimings& timings = {});

}  // namespace pellix::node
