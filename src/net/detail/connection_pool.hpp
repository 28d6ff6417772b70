// Idle keep-alive connections of the AsyncHttpClient, one list per key
// (scheme, host, port, proxy and trust), kept as a service of the io_context
// so that they go before the context does.
//
// Thread-safety: take() and give() from any thread; a connection is owned by
// one request between them and touched by nobody else.
#pragma once

#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellix::net::detail {

struct PooledConnection {
  explicit PooledConnection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}

  boost::asio::ip::tcp::socket socket;  // plain connections; moved into `tls` otherwise
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> tls;
  std::shared_ptr<boost::asio::ssl::context> tls_context;  // outlives `tls`
  boost::beast::flat_buffer buffer;  // bytes read past the last reply stay here
  std::string key;
  std::chrono::steady_clock::time_point idle_since;
  bool reused = false;

  boost::asio::ip::tcp::socket& lowest() { return tls ? tls->next_layer() : socket; }
};

class ConnectionPool : public boost::asio::execution_context::service {
 public:
  using key_type = ConnectionPool;
  inline static boost::asio::execution_context::id id;

  explicit ConnectionPool(boost::asio::execution_context& ctx) : service(ctx) {}

  // The most recently parked live connection of `key`, or nothing. One parked
  // a moment ago is trusted without a probe unless `probe`.
  std::unique_ptr<PooledConnection> take(const std::string& key, std::chrono::seconds idle_limit, bool probe);
  void give(std::unique_ptr<PooledConnection> conn);

 private:
  void shutdown() override;

  static constexpr std::size_t kIdlePerKey = 64;

  std::mutex mu_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<PooledConnection>>> idle_;
  bool stopped_ = false;
};

}  // namespace pellix::net::detail
