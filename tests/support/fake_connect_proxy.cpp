/*
 * Accepts clients on one thread and gives each a blocking thread of its own, which reads the
 * request head and then either refuses or joins the client to a loopback port. Every socket in use
 * by these threads is listed under the mutex, because shutting the listed sockets down is what
 * wakes the blocked threads so the destructor can join them.
 */
#include "tests/support/fake_connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/loopback_ports.hpp"

namespace pellix::testing {

namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways until either side closes.
void pipe_both_ways(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also go to recv(), which then returns 0 or less and ends the tunnel.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (r <= 0 || !send_all(fds[1 - i].fd, buf, static_cast<std::size_t>(r))) return;
    }
  }
}

}  // namespace

FakeConnectProxy::FakeConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  port_ = bind_any_loopback_port(listener_);
  ::listen(listener_, 16);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeConnectProxy::~FakeConnectProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Joined before tunnels_ is taken, so no tunnel can be added afterwards.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> tunnels;
  {
    std::lock_guard lk(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // Moved out and joined without the lock: serve() takes mu_ on its way out, so joining under it
    // would deadlock.
    tunnels.swap(tunnels_);
  }
  for (auto& t : tunnels) t.join();
}

void FakeConnectProxy::accept_loop() {
  while (!stopping_) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard lk(mu_);
    open_fds_.push_back(client);
    tunnels_.emplace_back([this, client] { serve(client); });
  }
}

void FakeConnectProxy::serve(int client) {
  // The head is read byte by byte up to the blank line, so whatever the client sends after it
  // stays in the socket for the tunnel.
  std::string head;
  char c = 0;
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
  const std::string line = head.substr(0, head.find("\r\n"));
  requests_.add(line);
  int upstream = -1;
  constexpr std::string_view kPrefix = "CONNECT 127.0.0.1:";
  if (line.starts_with(kPrefix)) {
    const unsigned long port = std::strtoul(line.c_str() + kPrefix.size(), nullptr, 10);
    if (port > 0 && port < 65536) upstream = connect_loopback(static_cast<std::uint16_t>(port));
  }
  if (upstream < 0) {
    constexpr std::string_view kRefused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send_all(client, kRefused.data(), kRefused.size());
  } else {
    {
      std::lock_guard lk(mu_);
      // Checked under the lock the destructor takes after setting the flag: either the socket is
      // listed in time to be shut down, or the flag is seen here.
      if (stopping_) {
        ::close(upstream);
        upstream = -1;
      } else {
        open_fds_.push_back(upstream);
      }
    }
    constexpr std::string_view kOk = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (upstream >= 0 && send_all(client, kOk.data(), kOk.size())) pipe_both_ways(client, upstream);
  }
  std::lock_guard lk(mu_);
  for (int fd : {client, upstream}) {
    if (fd < 0) continue;
    // Unlisted before closing, under the same lock, so the destructor cannot shut down a
    // descriptor number that has since been reused.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  }
}

}  // namespace pellix::testing
