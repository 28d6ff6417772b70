// The checks run of one RunChecks directive: the project's verification
// profile, the engine's steps for the level, each step as a shell command in
// the project folder under its time limit, and the reconciliation of the
// promised deliverables with what is on disk. Never fails: every problem is
// an outcome with ok false.
//
// Thread-safety: any number of runs at once; the steps of one run are
// strictly sequential.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/checks.hpp"
#include "exec-core/src/types.hpp"
#include "src/node/tools/shell_command.hpp"

namespace pellix::node::agent {

// Step limits in seconds (the length of a second comes from `commands`).
struct CheckTimings {
  std::uint64_t quick_secs = 240;       // level 0
  std::uint64_t build_secs = 600;       // other levels
  std::uint64_t item_secs = 180;        // a "任务验收…" step at levels other than 0
  tools::CommandTimings commands;       // its outer_grace_secs is the 10 s past the limit
};

struct ChecksRequest {
  // The session's project folder from locate_in_share; none gives no outcome.
  std::optional<std::filesystem::path> project_dir;
  std::filesystem::path node_dir;  // holds verify-profiles.json
  std::string share;               // the payload's share and path, unchanged
  std::string project_path;
  // The full-control gate, read afresh at the start of every step: outside
  // full control only the stored profile's commands run (none: closed).
  std::function<bool()> full_control;
  std::uint8_t level = 0;
  exec::ItemChecks checks;         // (item text, command)
  std::vector<std::string> deliverables;
};

boost::asio::awaitable<std::vector<exec::CheckOutcome>> run_acceptance_checks(ChecksRequest req,
                                                                              CheckTimings timings = {});

// The profile the run uses: detected markers (full control only) with the
// stored overrides, or only the stored commands outside full control. Outside
// full control the checklist's item checks are not run: each is a failed
// outcome with the held-check tail.
std::optional<exec::VerifyProfile> checks_profile(const ChecksRequest& req);

// "产物对账": each deliverable (or one of its shorter name variants) must be a
// non-empty regular file inside the project folder; an absolute name or one
// with ".." counts as missing.
exec::CheckOutcome check_artifacts(const std::filesystem::path& project_dir,
                                   const std::vector<std::string>& deliverables);

}  // namespace pellix::node::agent
