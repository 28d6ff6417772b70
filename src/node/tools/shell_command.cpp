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

asio::awaitable<Result<CommandResult>> run_powershell(ShellRun run, CommandTimings timings) {
  platform::ChildCommand cmd;
  ShellLine line = shell_line(run.command);
  cmd.program = std::move(line.program);
  cmd.args = std::move(line.args);
  std::error_code ec;
  if (run.workdir && std::filesystem::is_directory(*run.workdir, ec)) cmd.cwd = run.workdir;
  ChildRun done = co_await run_child_in_job(std::move(cmd), timings.span(run.timeout_secs));
  switch (done.end) {
    case ChildRun::End::start_failed:
    case ChildRun::End::read_failed:
      co_return fail(pellix::fill(texts::kCommandStartFailed, done.error));
    case ChildRun::End::timed_out:
      co_return fail(pellix::fill(texts::kCommandTimedOut, run.timeout_secs));
    case ChildRun::End::finished:
      break;
  }
  CommandResult r;
  r.code = static_cast<std::int32_t>(done.code);
  r.ok = r.code == 0;
  r.stdout_text = decode_command_output(done.out);
  r.stderr_text = decode_command_output(done.err);
  r.timeout_secs = run.timeout_secs;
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
