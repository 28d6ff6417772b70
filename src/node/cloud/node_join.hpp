// Pairing: asks the agent-session server for a node token with the user's
// login token, stores it with the base URL and the node name, and restarts the
// node runtime on the new identity.
//
// Thread-safety: blocks the calling thread (network, hostname, restart); call
// from a plain thread, never from a task of the node runtime. Concurrent calls
// (a login quickly followed by a refresh) run one after the other.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/node/cloud/link_session.hpp"
#include "src/node/cloud/link_timings.hpp"

namespace pellix::node {

struct JoinOptions {
  JoinTimings timings;
  std::string ca_file;  // PEM of the CAs to trust instead of the system store (tests)
  LinkOptions link;     // for the restarted runtime
};

// True when the node was paired now; false when it already was, under the
// current name, and nothing was done; otherwise one failure sentence.
Result<bool> node_join(std::string_view origin, const std::filesystem::path& data_dir, std::string_view login_token,
                       const JoinOptions& options = {});

}  // namespace pellix::node
