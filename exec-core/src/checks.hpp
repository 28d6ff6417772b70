// Check planning: a project's check commands from its marker files, the
// steps of one check run, and how check results are put to the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// The OS the checks run on; it picks the Gradle launcher.
enum class HostOs { Windows, Linux };

// A marker file found in the project folder: its exact name and whole text.
struct MarkerFile {
  std::string name;
  std::string text;
};

// The check commands derived from the marker files, or nullopt when the
// project is not recognised (or its package.json is unusable).
std::optional<VerifyProfile> detect_build_chain(const std::vector<MarkerFile>& markers, HostOs os);

// Check levels of RunChecks.
inline constexpr std::uint8_t kLevelQuick = 0;
inline constexpr std::uint8_t kLevelAcceptance = 1;
inline constexpr std::uint8_t kLevelChecklist = 2;

// (checklist item text, its check command)
using ItemChecks = std::vector<std::pair<std::string, std::string>>;

// The steps to run, in order. Any level other than quick and acceptance runs
// the checklist checks only.
std::vector<CheckStep> build_check_steps(const std::optional<VerifyProfile>& profile, std::uint8_t level,
                                         const ItemChecks& checks);

// {"cmd","ms","ok","stage","tail"}
Json check_outcome_json(const CheckOutcome& outcome);

// One line per failed check, in list order.
std::vector<std::string> failed_check_lines(const std::vector<CheckOutcome>& outcomes);
std::string acceptance_failed_reminder(const std::vector<CheckOutcome>& outcomes);
std::string quick_check_failed_reminder(const std::vector<CheckOutcome>& outcomes);
// open_items: texts of the checklist items not done, in checklist order.
std::string unfinished_checklist_reminder(const std::vector<std::string>& open_items);

// The name, then up to five names each missing one more leading non-ASCII
// letter or digit (words the model put before the real file name).
std::vector<std::string> deliverable_name_variants(std::string_view name);

}  // namespace pellix::exec
