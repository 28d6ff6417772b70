#include "exec-core/src/git_state.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::size_t kNamesListed = 3;
constexpr std::size_t kProblemsListed = 3;

const GitProbeOutcome* outcome_at(const std::vector<GitProbeOutcome>& outcomes, std::size_t position) {
  return position <= outcomes.size() ? &outcomes[position - 1] : nullptr;
}

const std::string* output_at(const std::vector<GitProbeOutcome>& outcomes, std::size_t position) {
  const GitProbeOutcome* o = outcome_at(outcomes, position);
  return o && o->ok() ? &o->value() : nullptr;
}

std::optional<std::uint64_t> read_count(const std::string* output) {
  if (!output) return std::nullopt;
  std::string_view s = utf8::trim(*output);
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// File names of the porcelain lines that are not blank.
std::vector<std::string> uncommitted_files(std::string_view status) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= status.size()) {
    const std::size_t nl = status.find('\n', pos);
    std::string_view line = status.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? status.size() + 1 : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim(line).empty()) continue;
    // "XY name": two status letters and a blank.
    if (line.size() >= 3) names.emplace_back(line.substr(3));
    else names.emplace_back(utf8::trim(line));
  }
  return names;
}

}  // namespace

GitState summarize_git_status(const std::vector<GitProbeOutcome>& outcomes) {
  GitState state;
  const GitProbeOutcome* top = outcome_at(outcomes, 1);
  if (!top) return state;
  if (!top->ok()) {
    const std::string lower = utf8::to_lower(top->error());
    if (lower.find(texts::kNotARepo) != std::string::npos || lower.find(texts::kNotARepoShort) != std::string::npos)
      return state;
    // git itself did not run: not knowing is a gap, never a landed verdict.
    state.is_repo = true;
    state.problems.push_back(pellix::fill(texts::kGitCannotRun, top->error()));
    return state;
  }
  state.is_repo = true;

  if (const std::string* status = output_at(outcomes, 2)) {
    const std::vector<std::string> names = uncommitted_files(*status);
    state.dirty = names.size();
    if (state.dirty > 0)
      state.problems.push_back(pellix::fill(texts::kGitUncommitted, state.dirty, join_texts(names, texts::kGitNameJoin, kNamesListed),
                                    state.dirty >= 4 ? texts::kGitAndMore : std::string_view()));
  }
  std::optional<std::string> branch;
  if (const std::string* out = output_at(outcomes, 3)) branch = std::string(utf8::trim(*out));
  const auto ahead_of_main = read_count(output_at(outcomes, 4));
  const auto not_pushed = read_count(output_at(outcomes, 5));
  if (branch) {
    if (*branch == "HEAD") state.problems.emplace_back(texts::kGitDetached);
    else if (*branch != "main" && ahead_of_main && *ahead_of_main > 0)
      state.problems.push_back(pellix::fill(texts::kGitAheadOfMain, *branch, *ahead_of_main));
  }
  if (not_pushed && *not_pushed > 0) state.problems.push_back(pellix::fill(texts::kGitNotPushed, *not_pushed));
  if (const std::string* out = output_at(outcomes, 6)) state.head = std::string(utf8::trim(*out));
  return state;
}

Json git_state_json(const GitState& state) {
  Json j = Json::object();
  j["repo"] = state.is_repo;
  j["gaps"] = state.problems;
  j["head"] = state.head ? Json(*state.head) : Json(nullptr);
  j["dirty"] = state.dirty;
  return j;
}

std::string landing_gap_reminder(const std::vector<std::string>& problems) {
  return pellix::fill(texts::kLandingGapReminder, join_texts(problems, texts::kListJoin, kProblemsListed),
              texts::kLandedDeclaration);
}

}  // namespace pellix::exec
