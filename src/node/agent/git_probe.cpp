#include "src/node/agent/git_probe.hpp"

#include <cstdlib>
#include <exception>
#include <utility>

#include "exec-core/src/git_state.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/tools/child_run.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::size_t kStderrChars = 200;

platform::ChildCommand git_command(const fs::path& folder, std::vector<std::string> args) {
  platform::ChildCommand cmd;
  cmd.program = "git";
  cmd.args = {"-C", folder.string()};
  cmd.args.insert(cmd.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Nobody is there to answer: no prompt, pager or editor may wait. Messages
  // in English under any locale, which the summary of the probe reads.
  cmd.env_set = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"},     {"PAGER", "cat"},
                 {"GIT_EDITOR", "true"},       {"GIT_SEQUENCE_EDITOR", "true"}, {"GCM_INTERACTIVE", "never"},
                 {"GIT_ASKPASS", "true"},      {"LC_ALL", "C"}};
  cmd.env_unset = {"LANGUAGE"};
  return cmd;
}

// Entries of the node's own environment's GIT_CONFIG_COUNT, kept ahead of ours.
std::size_t inherited_config_count() {
  const char* v = std::getenv("GIT_CONFIG_COUNT");
  if (!v || !*v) return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 10);
  return (*end == '\0' && n < 10000) ? n : 0;
}

// The repository's per-name program settings are listed by git itself, which
// reads them (includes too) without running anything.
asio::awaitable<void> neutralise(platform::ChildCommand& cmd, const fs::path& folder, GitTimings timings) {
  platform::ChildCommand list = git_command(folder, {"config", "--list", "--name-only", "-z"});
  list.env_set.emplace_back("GIT_CONFIG_COUNT", "0");
  tools::ChildRun listed = co_await tools::run_child_in_job(std::move(list), timings.commands.span(timings.probe_secs));
  const std::string names = listed.end == tools::ChildRun::End::finished ? listed.out : std::string();
  for (auto& kv : git_config_env(neutral_git_settings(names), inherited_config_count()))
    cmd.env_set.push_back(std::move(kv));
}

asio::awaitable<Result<std::string>> run_git_inner(fs::path folder, std::vector<std::string> args,
                                                   std::uint64_t limit_secs, GitTimings timings, RepoConfig config) {
  const std::string sub = args.empty() ? std::string() : args.front();
  platform::ChildCommand cmd = git_command(folder, std::move(args));
  if (config == RepoConfig::kNeutralised) co_await neutralise(cmd, folder, timings);
  tools::ChildRun run = co_await tools::run_child_in_job(std::move(cmd), timings.commands.span(limit_secs));
  switch (run.end) {
    case tools::ChildRun::End::start_failed:
    case tools::ChildRun::End::read_failed:
      co_return fail(pellix::fill(texts::kGitStartFailed, run.error));
    case tools::ChildRun::End::timed_out:
      co_return fail(pellix::fill(texts::kGitTimedOut, sub, limit_secs));
    case tools::ChildRun::End::finished:
      break;
  }
  if (run.code != 0) {
    const std::string err = utf8::make_valid(run.err);
    const std::string cut(utf8::cut_chars(utf8::trim(err), kStderrChars));
    if (cut.empty()) co_return fail(pellix::fill(texts::kGitExitCode, sub, run.code));
    co_return fail(cut);
  }
  const std::string out = utf8::make_valid(run.out);
  co_return std::string(utf8::trim(out));
}

}  // namespace

asio::awaitable<Result<std::string>> run_git(fs::path folder, std::vector<std::string> args, std::uint64_t limit_secs,
                                             GitTimings timings, RepoConfig config) {
  try {
    co_return co_await run_git_inner(std::move(folder), std::move(args), limit_secs, timings, config);
  } catch (const std::exception& e) {
    co_return fail(pellix::fill(texts::kGitStartFailed, e.what()));
  }
}

asio::awaitable<exec::GitState> probe_git_worktree(fs::path folder, GitTimings timings, RepoConfig config) {
  static const std::vector<std::vector<std::string>> kProbe = {
      {"rev-parse", "--show-toplevel"},
      {"status", "--porcelain"},
      {"rev-parse", "--abbrev-ref", "HEAD"},
      {"rev-list", "--count", "main..HEAD"},
      {"rev-list", "--count", "@{upstream}..HEAD"},
      {"rev-parse", "--short", "HEAD"},
  };
  std::vector<exec::GitProbeOutcome> outcomes;
  for (const auto& args : kProbe) {
    Result<std::string> r = co_await run_git(folder, args, timings.probe_secs, timings, config);
    outcomes.push_back(std::move(r));
  }
  co_return exec::summarize_git_status(outcomes);
}

}  // namespace pellix::node::agent
