#include "src/net/detail/connection_pool.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace pellix::net::detail {

namespace {

constexpr auto kTrustedIdle = std::chrono::seconds(1);

// A parked connection that the peer closed, or that has bytes nobody asked
// for, must not carry the next request.
bool still_quiet(PooledConnection& c) {
  if (!c.lowest().is_open()) return false;
  char probe = 0;
  const auto n = ::recv(c.lowest().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

std::unique_ptr<PooledConnection> ConnectionPool::take(const std::string& key, std::chrono::seconds idle_limit,
                                                       bool probe) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<PooledConnection>> dropped;  // closed outside the lock
  std::unique_ptr<PooledConnection> found;
  {
    std::lock_guard lock(mu_);
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    auto& list = it->second;
    while (!list.empty()) {
      std::unique_ptr<PooledConnection> c = std::move(list.back());
      list.pop_back();
      // A connection parked a moment ago is taken as is: should the peer have
      // closed it meanwhile, a request that may be repeated is sent again.
      const bool fresh = !probe && now - c->idle_since < kTrustedIdle;
      if (now - c->idle_since <= idle_limit && c->buffer.size() == 0 && (fresh || still_quiet(*c))) {
        found = std::move(c);
        break;
      }
      dropped.push_back(std::move(c));
    }
  }
  if (found) found->reused = true;
  return found;
}

void ConnectionPool::give(std::unique_ptr<PooledConnection> conn) {
  conn->idle_since = std::chrono::steady_clock::now();
  std::unique_ptr<PooledConnection> dropped;
  std::lock_guard lock(mu_);
  if (stopped_) {
    dropped = std::move(conn);
    return;
  }
  auto& list = idle_[conn->key];
  if (list.size() >= kIdlePerKey) {
    dropped = std::move(list.front());
    list.erase(list.begin());
  }
  list.push_back(std::move(conn));
}

void ConnectionPool::shutdown() {
  std::unordered_map<std::string, std::vector<std::unique_ptr<PooledConnection>>> all;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    all.swap(idle_);
  }
}

}  // namespace pellix::net::detail
