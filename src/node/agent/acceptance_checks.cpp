#include "src/node/agent/acceptance_checks.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>
#include <system_error>

#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/agent/verify_profiles.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTailChars = 1200;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::uint64_t step_limit(const exec::CheckStep& step, std::uint8_t level, const CheckTimings& t) {
  if (level == exec::kLevelQuick) return t.quick_secs;
  if (step.label.rfind(texts::kItemCheckPrefix, 0) == 0) return t.item_secs;
  return t.build_secs;
}

// A name that stays inside the project folder: relative, without "..".
bool inside_name(const fs::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) return false;
  for (const auto& part : name)
    if (part == "..") return false;
  return true;
}

bool present(const fs::path& project_dir, const std::string& name) {
  for (const std::string& candidate : exec::deliverable_name_variants(name)) {
    const fs::path rel(candidate);
    if (!inside_name(rel)) continue;
    std::error_code ec;
    const fs::path p = project_dir / rel;
    if (fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec) return true;
  }
  return false;
}

asio::awaitable<exec::CheckOutcome> run_step(const exec::CheckStep& step, const fs::path& project_dir,
                                             std::uint64_t limit, const CheckTimings& timings) {
  const auto start = Clock::now();
  exec::CheckOutcome out;
  out.stage = step.label;
  out.cmd = step.command;
  const std::string command(utf8::trim(step.command));
  std::string failure;
  if (command.empty()) {
    failure = texts::kCheckEmpty;
  } else {
    std::optional<Result<tools::CommandResult>> r;
    // Named, not braced inside the co_await: GCC 12 frees such temporaries twice.
    tools::ShellRun shell_run;
    shell_run.command = command;
    shell_run.workdir = project_dir;
    shell_run.timeout_secs = limit;
    try {
      r = co_await tools::run_powershell_bounded(std::move(shell_run), timings.commands);
    } catch (const std::exception& e) {
      r = Result<tools::CommandResult>(fail(e.what()));
    }
    if (!r) {
      failure = pellix::fill(texts::kCheckTimedOut, limit);
    } else if (!r->ok()) {
      failure = r->error();
    } else {
      const tools::CommandResult& res = r->value();
      // The engine's tail keeps white space; a check's tail drops it at the end,
      // so that a silent command leaves an empty tail.
      out.tail = std::string(utf8::trim_end(exec::keep_text_tail(res.stdout_text + "\n" + res.stderr_text, kTailChars)));
      out.ok = res.code == 0;
    }
  }
  if (!failure.empty()) {
    out.tail = pellix::fill(texts::kCheckNotRun, failure);
    out.ok = false;
  }
  out.ms = ms_since(start);
  co_return out;
}

bool gate_open(const ChecksRequest& req) { return req.full_control && req.full_control(); }

bool is_item_step(const exec::CheckStep& step) { return step.label.rfind(texts::kItemCheckPrefix, 0) == 0; }

exec::CheckOutcome held_step(const exec::CheckStep& step) {
  exec::CheckOutcome out;
  out.stage = step.label;
  out.cmd = step.command;
  out.tail = std::string(exec::texts::kHeldCheckTail);
  out.ok = false;
  return out;
}

std::optional<exec::VerifyProfile> profile_for(const ChecksRequest& req, bool full_control) {
  const Json stored = load_verify_profile(req.node_dir, req.share, req.project_path);
  if (!full_control) return parse_verify_profile(exec::VerifyProfile{}, stored);
  if (!req.project_dir) return std::nullopt;
  std::optional<exec::VerifyProfile> detected = detect_project_markers(*req.project_dir);
  if (!detected) return std::nullopt;
  return parse_verify_profile(*detected, stored);
}

}  // namespace

std::optional<exec::VerifyProfile> checks_profile(const ChecksRequest& req) { return profile_for(req, gate_open(req)); }

exec::CheckOutcome check_artifacts(const fs::path& project_dir, const std::vector<std::string>& deliverables) {
  const auto start = Clock::now();
  std::vector<std::string> missing;
  for (const std::string& name : deliverables)
    if (!present(project_dir, name)) missing.push_back(name);
  exec::CheckOutcome out;
  out.stage = texts::kArtifactsStage;
  out.cmd = pellix::fill(texts::kArtifactsCmd, exec::join_texts(deliverables, "; "));
  out.tail = missing.empty() ? pellix::fill(texts::kArtifactsAllThere, deliverables.size())
                             : pellix::fill(texts::kArtifactsMissing, exec::join_texts(missing, "; "));
  out.ok = missing.empty();
  out.ms = ms_since(start);
  return out;
}

asio::awaitable<std::vector<exec::CheckOutcome>> run_acceptance_checks(ChecksRequest req, CheckTimings timings) {
  std::vector<exec::CheckOutcome> outcomes;
  if (!req.project_dir) co_return outcomes;
  const bool full_at_start = gate_open(req);
  const std::vector<exec::CheckStep> steps = exec::build_check_steps(profile_for(req, full_at_start), req.level, req.checks);
  // What may still run should full control end between two steps.
  std::vector<std::string> stored;
  if (full_at_start) {
    for (const exec::CheckStep& s : exec::build_check_steps(profile_for(req, false), req.level, {}))
      stored.push_back(s.command);
  }
  for (const exec::CheckStep& step : steps) {
    const bool allowed = gate_open(req) ||
                         (!is_item_step(step) && (!full_at_start || std::find(stored.begin(), stored.end(),
                                                                                step.command) != stored.end()));
    if (!allowed) {
      outcomes.push_back(held_step(step));
      continue;
    }
    exec::CheckOutcome o = co_await run_step(step, *req.project_dir, step_limit(step, req.level, timings), timings);
    outcomes.push_back(std::move(o));
  }
  if (!req.deliverables.empty()) outcomes.push_back(check_artifacts(*req.project_dir, req.deliverables));
  co_return outcomes;
}

}  // namespace pellix::node::agent
