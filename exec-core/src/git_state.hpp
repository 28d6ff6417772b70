// The git probe of a project folder, summarised for the landing check.
#pragma once

#include <string>
#include <vector>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::exec {

// One probe command's result: its standard output, or its error text.
using GitProbeOutcome = Result<std::string>;

// Outcomes in probe order: rev-parse --show-toplevel; status --porcelain;
// rev-parse --abbrev-ref HEAD; rev-list --count main..HEAD;
// rev-list --count @{upstream}..HEAD; rev-parse --short HEAD. Missing ones
// at the end count as absent.
GitState summarize_git_status(const std::vector<GitProbeOutcome>& outcomes);

// {"dirty", "gaps", "head" (text or null), "repo"}
Json git_state_json(const GitState& state);

// The reminder that sends the model back to land its changes; lists the
// first three problems.
std::string landing_gap_reminder(const std::vector<std::string>& problems);

}  // namespace pellix::exec
