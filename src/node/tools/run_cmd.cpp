#include "src/node/tools/run_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "src/base/clock.hpp"
#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/tools/texts.hpp"
#include "src/platform/job.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kDefaultTimeout = 120;

bool usable_dir(const std::optional<fs::path>& dir) {
  std::error_code ec;
  return dir && !dir->empty() && fs::is_directory(*dir, ec);
}

Result<Json> start_background(const std::string& command, const std::optional<fs::path>& workdir,
                              const BackgroundRunOptions& opts) {
  const bool in_workdir = usable_dir(workdir);
  fs::path base;
  if (in_workdir) {
    base = *workdir;
  } else if (!opts.temp_dir.empty()) {
    base = opts.temp_dir;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  const fs::path folder = base / texts::kNobrelFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(pellix::fill(texts::kNobrelFailed, os_error_text(ec)));

  const std::int64_t ms = unix_millis();
  const fs::path log = folder / ("bg-" + std::to_string(ms < 0 ? 0 : ms) + "-" + std::to_string(::getpid()) + ".log");
  const std::string log_text = utf8::make_valid(log.string());
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(pellix::fill(texts::kBackgroundLogFailed, log_text, os_error_text(errno)));

  platform::ChildCommand cmd;
  ShellLine line = shell_line(command);
  cmd.program = std::move(line.program);
  cmd.args = std::move(line.args);
  if (in_workdir) cmd.cwd = workdir;
  cmd.output_fd = fd;  // stdout and stderr both append to the log
  cmd.tree_ends_with_command = true;  // a kill of the shell's pid stops what it started
  Result<platform::SpawnedChild> spawned = platform::spawn_in_job(cmd);
  ::close(fd);
  if (!spawned.ok()) return fail(pellix::fill(texts::kCommandStartFailed, spawned.error()));
  platform::SpawnedChild child = std::move(spawned).value();
  if (child.pid <= 0) return fail(std::string(texts::kBackgroundNoPid));  // the child's release ends it
  const auto pid = static_cast<std::uint32_t>(child.pid);
  const auto supervisor = static_cast<std::uint32_t>(child.job->supervisor_pid());
  platform::keep_job_until_exit(std::move(child.job));
  return background_run_json(make_background_run(log_text, pid, supervisor, *opts.profile));
}

asio::awaitable<exec::ToolOutcome> run_cmd_inner(Json args, std::optional<fs::path> workdir, CommandTimings timings,
                                                 BackgroundRunOptions background) {
  const std::string command(utf8::trim(json_string_or(args, "command")));
  if (command.empty()) co_return exec::ToolOutcome::failure(std::string(texts::kEmptyCommand));
  const Json* bg = json_member(args, "background");
  if (bg && bg->is_boolean() && bg->get<bool>()) {
    Result<Json> r = start_background(command, workdir, background);
    if (!r.ok()) co_return exec::ToolOutcome::failure(r.error());
    co_return exec::ToolOutcome::success(std::move(r).value());
  }
  const std::uint64_t t = run_cmd_timeout(args);
  // A named value, not a braced temporary: GCC 12 frees braced temporaries
  // of a co_await expression twice.
  ShellRun shell_run;
  shell_run.command = command;
  shell_run.workdir = std::move(workdir);
  shell_run.timeout_secs = t;
  std::optional<Result<CommandResult>> r = co_await run_powershell_bounded(std::move(shell_run), timings);
  if (!r) co_return exec::ToolOutcome::failure(pellix::fill(texts::kCommandAbandoned, t));
  if (!r->ok()) co_return exec::ToolOutcome::failure(r->error());
  co_return exec::ToolOutcome::success(command_result_json(r->value()));
}

}  // namespace

std::uint64_t run_cmd_timeout(const Json& args) {
  const Json* v = json_member(args, "timeout_secs");
  if (!v || !v->is_number_integer()) return kDefaultTimeout;
  if (v->is_number_unsigned()) return std::clamp<std::uint64_t>(v->get<std::uint64_t>(), 5, 300);
  const std::int64_t n = v->get<std::int64_t>();
  if (n < 0) return kDefaultTimeout;
  return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(n), 5, 300);
}

BackgroundRun make_background_run(std::string log, std::uint32_t pid, std::uint32_t stop_pid,
                                  const CommandProfile& profile) {
  const std::string stop = pellix::fill(profile.stop_command, stop_pid, stop_pid);
  std::string note = pellix::fill(texts::kBackgroundNote, log, stop);
  return BackgroundRun{pid, std::move(log), std::move(note)};
}

Json background_run_json(const BackgroundRun& run) {
  return Json{{"ok", true}, {"pid", run.pid}, {"log", run.log}, {"note", run.note}};
}

void install_run_cmd(ToolBackends& backends, CommandTimings timings, BackgroundRunOptions background) {
  backends.run_cmd = [timings, background](const Json& args, std::optional<fs::path> workdir) {
    return run_cmd_tool(args, std::move(workdir), timings, background);
  };
}

asio::awaitable<exec::ToolOutcome> run_cmd_tool(Json args, std::optional<fs::path> workdir, CommandTimings timings,
                                                BackgroundRunOptions background) {
  try {
    co_return co_await run_cmd_inner(std::move(args), std::move(workdir), timings, background);
  } catch (const std::exception& e) {
    co_return exec::ToolOutcome::failure(pellix::fill(texts::kCommandStartFailed, e.what()));
  }
}

}  // namespace pellix::tools
