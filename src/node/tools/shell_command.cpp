#include "src/node/tools/shell_command.hpp"

#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/tools/child_run.hpp"
#include "src/node/tools/command_output.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace asio = boost::asio;

std::optional<std::chrono::milliseconds> CommandTimings::span(std::uint64_t secs) const {
  using Rep = std::chrono::milliseconds::rep;
  const auto unit = static_cast<std::uint64_t>(second.count() > 0 ? second.count() : 0);
  if (unit != 0 && secs > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / unit) return std::nullopt;
  return std::chrono::milliseconds(static_cast<Rep>(secs * unit));
}

Json command_result_json(const CommandResult& r) {
  return Json{{"ok", r.ok},
              {"code", r.code},
              {"stdout", r.stdout_text},
              {"stderr", r.stderr_text},
              {"timeout_secs", r.timeout_secs}};
}

ShellLine shell_line(const std::string& command) { return ShellLine{"bash", {"-c", command}}; }

namespace {

// The result of a finished run, or its failure text. A plain function: GCC 12
// mis-destroys converted values returned straight from a coroutine.
Result<CommandResult> shell_result(ChildRun& done, std::uint64_t timeout_secs) {
  if (done.end == ChildRun::End::timed_out) return fail(pellix::fill(texts::kCommandTimedOut, timeout_secs));
  if (done.end != ChildRun::End::finished) return fail(pellix::fill(texts::kCommandStartFailed, done.error));
  CommandResult r;
  r.code = static_cast<std::int32_t>(done.code);
  r.ok = r.code == 0;
  r.stdout_text = decode_command_output(done.out, done.out_dropped > 0);
  r.stderr_text = decode_command_output(done.err, done.err_dropped > 0);
  r.timeout_secs = timeout_secs;
  return r;
}

platform::ChildCommand shell_child(const ShellRun& run) {
  platform::ChildCommand cmd;
  ShellLine line = shell_line(run.command);
  cmd.program = std::move(line.program);
  cmd.args = std::move(line.args);
  std::error_code ec;
  if (run.workdir && std::filesystem::is_directory(*run.workdir, ec)) cmd.cwd = run.workdir;
  return cmd;
}

}  // namespace

asio::awaitable<Result<CommandResult>> run_powershell(ShellRun run, CommandTimings timings) {
  ChildRun done = co_await run_child_in_job(shell_child(run), timings.span(run.timeout_secs), kCommandOutputKeepBytes);
  Result<CommandResult> r = shell_result(done, run.timeout_secs);
  co_return r;
}

namespace {

asio::awaitable<void> expire(asio::steady_timer& timer) { co_await timer.async_wait(asio::use_awaitable); }

}  // namespace

asio::awaitable<std::optional<Result<CommandResult>>> run_powershell_bounded(ShellRun run, CommandTimings timings) {
  const std::uint64_t secs = run.timeout_secs;
  const auto outer = secs > std::numeric_limits<std::uint64_t>::max() - timings.outer_grace_secs
                         ? std::nullopt
                         : timings.span(secs + timings.outer_grace_secs);
  if (!outer) co_return co_await run_powershell(std::move(run), timings);
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, *outer);
  std::variant<Result<CommandResult>, std::monostate> r =
      co_await (run_powershell(std::move(run), timings) || expire(timer));
  if (r.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(r));
}

}  // namespace pellix::tools
