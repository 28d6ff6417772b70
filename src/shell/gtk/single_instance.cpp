#include "src/shell/gtk/single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "src/platform/paths.hpp"

namespace pellix::shell {

namespace {

int g_listen_fd = -1;

std::string socket_path(const std::string& identifier) {
  std::filesystem::path dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
    dir = run;
  } else if (auto data = platform::app_local_data_dir()) {
    dir = *data;
  } else {
    return {};
  }
  return (dir / (identifier + ".instance")).string();
}

bool fill_address(const std::string& path, sockaddr_un& a) {
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

bool tell_running(const sockaddr_un& a) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An accepted connection is the hand-over; the running instance may close it
  // before the note arrives, so the send is best effort.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  if (ok) (void)::send(fd, "show\n", 5, MSG_NOSIGNAL);
  ::close(fd);
  return ok;
}

}  // namespace

InstanceClaim claim_user_instance(const std::string& identifier) {
  sockaddr_un a;
  const std::string path = socket_path(identifier);
  if (!fill_address(path, a)) return InstanceClaim::Unavailable;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return InstanceClaim::Unavailable;
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::umask(old);
    if (bound && ::listen(fd, 8) == 0) {
      g_listen_fd = fd;
      return InstanceClaim::First;
    }
    const int why = errno;
    ::close(fd);
    if (!bound && why != EADDRINUSE) return InstanceClaim::Unavailable;
    if (tell_running(a)) return InstanceClaim::HandedOver;
    // Nobody answers: the socket of an instance that is gone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
      return InstanceClaim::Unavailable;
    }
  }
  return InstanceClaim::Unavailable;
}

void serve_second_starts(std::function<void()> on_second_start) {
  if (g_listen_fd < 0) return;
  auto* fn = new std::function<void()>(std::move(on_second_start));
  g_unix_fd_add(g_listen_fd, G_IO_IN, [](int fd, GIOCondition, gpointer data) -> gboolean {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) ::close(peer);
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_CONTINUE;
  }, fn);
}

}  // namespace pellix::shell
