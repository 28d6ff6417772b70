#include "src/node/tools/child_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/os_error.hpp"

namespace pellix::tools {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;

namespace {

struct Stream {
  std::string bytes;
  std::size_t dropped = 0;
  std::string error;  // empty: read to its end
};

// Drains the stream to its end, holding at most `keep` bytes of it.
asio::awaitable<Stream> read_to_end(stream_descriptor& d, std::size_t keep) {
  Stream s;
  std::string chunk(65536, '\0');
  for (;;) {
    std::tuple<boost::system::error_code, std::size_t> r =
        co_await d.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    const std::size_t n = std::get<1>(r);
    const std::size_t room = keep - std::min(keep, s.bytes.size());
    s.bytes.append(chunk.data(), std::min(n, room));
    s.dropped += n - std::min(n, room);
    const auto& ec = std::get<0>(r);
    if (ec == asio::error::eof) co_return s;
    if (ec) {
      s.error = ec.message();
      co_return s;
    }
  }
}

// Readable status pipe: the supervisor has written the exit status (or vanished).
asio::awaitable<bool> exit_reported(stream_descriptor& d) {
  std::tuple<boost::system::error_code> r =
      co_await d.async_wait(stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
  co_return !std::get<0>(r);
}

struct Collected {
  Stream out, err;
  bool exited = false;
};

asio::awaitable<Collected> collect(stream_descriptor& out, stream_descriptor& err, stream_descriptor& status,
                                   std::size_t keep) {
  using namespace asio::experimental::awaitable_operators;
  std::tuple<Stream, Stream, bool> r =
      co_await (read_to_end(out, keep) && read_to_end(err, keep) && exit_reported(status));
  co_return Collected{std::move(std::get<0>(r)), std::move(std::get<1>(r)), std::get<2>(r)};
}

asio::awaitable<void> expire(asio::steady_timer& timer) { co_await timer.async_wait(asio::use_awaitable); }

// Takes a pipe end out of the child, so that exactly one owner closes it.
int take(int& fd) { return std::exchange(fd, -1); }

}  // namespace

asio::awaitable<ChildRun> run_child_in_job(platform::ChildCommand cmd,
                                           std::optional<std::chrono::milliseconds> deadline, std::size_t keep_bytes) {
  ChildRun run;
  cmd.capture_stdout = true;
  cmd.capture_stderr = true;
  cmd.merge_stderr = false;
  cmd.output_fd = -1;
  Result<platform::SpawnedChild> spawned = platform::spawn_in_job(cmd);
  if (!spawned.ok()) {
    run.error = spawned.error();
    co_return run;
  }
  platform::SpawnedChild child = std::move(spawned).value();
  // The status pipe stays with the child for wait_exit; asio watches a copy.
  const int status_copy = ::fcntl(child.status_fd, F_DUPFD_CLOEXEC, 3);
  if (status_copy < 0) {
    run.end = ChildRun::End::read_failed;
    run.error = os_error_text(errno);
    co_return run;  // the child's release ends the tree
  }
  auto ex = co_await asio::this_coro::executor;
  stream_descriptor out(ex, take(child.stdout_fd));
  stream_descriptor err(ex, take(child.stderr_fd));
  stream_descriptor status(ex, status_copy);

  Collected got;
  if (deadline) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(ex, *deadline);
    std::variant<Collected, std::monostate> r = co_await (collect(out, err, status, keep_bytes) || expire(timer));
    if (r.index() == 1) {
      run.end = ChildRun::End::timed_out;
      co_return run;
    }
    got = std::move(std::get<0>(r));
  } else {
    got = co_await collect(out, err, status, keep_bytes);
  }
  if (!got.out.error.empty() || !got.err.error.empty() || !got.exited) {
    run.end = ChildRun::End::read_failed;
    run.error = !got.out.error.empty() ? got.out.error : !got.err.error.empty() ? got.err.error : "status pipe failed";
    co_return run;
  }
  run.end = ChildRun::End::finished;
  run.code = child.wait_exit(std::chrono::milliseconds(0)).value_or(-1);
  run.out = std::move(got.out.bytes);
  run.err = std::move(got.err.bytes);
  run.out_dropped = got.out.dropped;
  run.err_dropped = got.err.dropped;
  co_return run;  // the child's release ends whatever the command left running
}

}  // namespace pellix::tools
