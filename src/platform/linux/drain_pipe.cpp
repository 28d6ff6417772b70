#include "src/platform/drain_pipe.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "src/platform/texts.hpp"

namespace pellix::platform {

void drain_pipe_thread(int fd, OneShotSender<std::string> tx) {
  std::string buf;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of the pipe, or an error that ends the reading
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  tx.send(std::move(buf));
  ::close(fd);
}

Result<OneShotReceiver<std::string>> start_drain_pipe(int fd) {
  auto [tx, rx] = make_one_shot_channel<std::string>();
  try {
    std::thread(drain_pipe_thread, fd, std::move(tx)).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return fail(std::string(texts::kThreadSpawnFailed));
  }
  return std::move(rx);
}

}  // namespace pellix::platform
