// What the loopback server adds to a page's calls, measured in one run against
// one local origin (nginx, started here on free ports from a temporary
// folder): straight at the origin, through nginx as a reverse proxy (an
// instance of its own; keep-alive upstream, buffering off), and through the
// loopback server.
//
// Rows: p50 latency of a small /api call at one connection, requests per
// second at 16 connections, the throughput of a 100 MB streamed download, and
// the delay of the first event of a slow event stream (through /llm/ for the
// loopback server). Each figure also as a ratio of the direct one. A bare
// byte pump between two sockets shows what the extra hop alone costs.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/proxy/forwarding.hpp"
#include "src/proxy/loopback_server.hpp"
#include "tests/support/loopback_ports.hpp"

namespace {

using namespace pellix;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDownloadBytes = 100u << 20;
constexpr int kLatencyRequests = 20000;
constexpr auto kRateWindow = std::chrono::seconds(3);
constexpr int kRateConnections = 16;
constexpr int kSseTries = 30;
constexpr unsigned kServerThreads = 4;  // nginx runs as many workers

const char* kSmallBody = R"({"code":0,"data":{"ok":true}})";

// Two nginx instances in the foreground, children of this program, killed at
// the end: the origin, and the reverse proxy in front of it. Each has
// kServerThreads workers of its own, as the loopback server is a process of
// its own beside the origin: one instance serving both would hand each request
// to the origin inside one worker, which no proxy in front of a remote cloud
// can do.
struct Nginx {
  fs::path dir;
  pid_t pids[2] = {-1, -1};
  std::uint16_t origin_port = 0;
  std::uint16_t proxy_port = 0;

  bool start() {
    std::string tmpl = (fs::temp_directory_path() / "pellix-proxy-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    dir = tmpl;
    {
      std::ofstream big(dir / "big.bin", std::ios::binary);
      const std::string block(1u << 20, 'x');
      for (std::size_t i = 0; i < kDownloadBytes / block.size(); ++i) big << block;
      std::ofstream sse(dir / "sse.txt");
      for (int i = 0; i < 4000; ++i) sse << "data: {\"delta\":\"token " << i << "\"}\n\n";
    }
    origin_port = testing::unused_loopback_port();
    proxy_port = testing::unused_loopback_port();
    while (proxy_port == origin_port) proxy_port = testing::unused_loopback_port();
    const std::string d = dir.string();
    const std::string origin_server =
        "  server {\n    listen 127.0.0.1:" + std::to_string(origin_port) + ";\n" +
        "    location = /api/v1/small { default_type application/json; return 200 '" + kSmallBody + "'; }\n" +
        "    location = /api/v1/big { alias " + d + "/big.bin; default_type application/octet-stream; }\n" +
        "    location /sse { alias " + d + "/sse.txt; default_type text/event-stream; limit_rate 2k; }\n  }\n";
    const std::string proxy_server =
        "  upstream origin { server 127.0.0.1:" + std::to_string(origin_port) + "; keepalive 64; }\n" +
        "  server {\n    listen 127.0.0.1:" + std::to_string(proxy_port) + ";\n" +
        "    location / { proxy_pass http://origin; proxy_http_version 1.1; proxy_set_header Connection \"\";\n" +
        "      proxy_buffering off; }\n  }\n";
    const std::pair<const char*, const std::string*> instances[] = {{"origin", &origin_server},
                                                                    {"proxy", &proxy_server}};
    for (int i = 0; i < 2; ++i) {
      const std::string name = instances[i].first;
      const std::string p = d + "/" + name;
      std::ofstream conf(p + ".conf");
      conf << "worker_processes " << kServerThreads << ";\n"
           << (::geteuid() == 0 ? "user root root;\n" : "") << "pid " << p << ".pid;\n"
           << "error_log " << p << "-error.log warn;\n"
           << "events { worker_connections 1024; }\n"
           << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
           << "  client_body_temp_path " << p << "-body;\n  proxy_temp_path " << p << "-proxy;\n"
           << "  fastcgi_temp_path " << p << "-fastcgi;\n  uwsgi_temp_path " << p << "-uwsgi;\n"
           << "  scgi_temp_path " << p << "-scgi;\n"
           << *instances[i].second << "}\n";
      conf.close();
      pids[i] = ::fork();
      if (pids[i] == 0) {
        ::execlp("nginx", "nginx", "-p", d.c_str(), "-c", (p + ".conf").c_str(), "-g", "daemon off;",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    for (int i = 0; i < 200; ++i) {
      if (reachable(origin_port) && reachable(proxy_port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static bool reachable(std::uint16_t port) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
  }
  ~Nginx() {
    for (pid_t pid : pids) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// One keep-alive connection of the load generator.
class Conn {
 public:
  Conn(std::uint16_t port, std::string host) : sock_(io_), host_(std::move(host)) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), port});
    sock_.set_option(tcp::no_delay(true));
    buf_.reserve(256u << 10);
  }
  // The whole reply body, or nothing when the exchange failed.
  bool get(const std::string& target, std::string* body, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host_);
    for (const auto& [n, v] : extra) req.set(n, v);
    boost::system::error_code ec;
    http::write(sock_, req, ec);
    if (ec) return false;
    http::response<http::string_body> res;
    http::read(sock_, buf_, res, ec);
    if (ec || res.result_int() != 200) return false;
    if (body) *body = std::move(res.body());
    return true;
  }
  // Streams a body into one buffer; the byte count.
  std::size_t download(const std::string& target) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host_);
    http::write(sock_, req);
    http::response_parser<http::buffer_body> p;
    p.body_limit(boost::none);
    http::read_header(sock_, buf_, p);
    std::vector<char> chunk(256u << 10);
    std::size_t total = 0;
    while (!p.is_done()) {
      p.get().body().data = chunk.data();
      p.get().body().size = chunk.size();
      boost::system::error_code ec;
      http::read(sock_, buf_, p, ec);
      if (ec && ec != http::error::need_buffer) break;
      total += chunk.size() - p.get().body().size;
    }
    return total;
  }
  // Time from sending the request to the first body bytes of an event stream.
  double first_event_ms(const std::string& target, const std::vector<std::pair<std::string, std::string>>& extra) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host_);
    for (const auto& [n, v] : extra) req.set(n, v);
    const auto t0 = Clock::now();
    http::write(sock_, req);
    http::response_parser<http::buffer_body> p;
    p.body_limit(boost::none);
    http::read_header(sock_, buf_, p);
    char piece[64];
    p.get().body().data = piece;
    p.get().body().size = sizeof piece;
    boost::system::error_code ec;
    while (p.get().body().size == sizeof piece && !p.is_done()) {
      http::read_some(sock_, buf_, p, ec);
      if (ec && ec != http::error::need_buffer) return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }

 private:
  asio::io_context io_;
  tcp::socket sock_;
  std::string host_;
  beast::flat_buffer buf_;
};

// The least a forwarder can add: bytes copied both ways by two blocking
// threads per connection, no HTTP at all. Its figures are the cost of the
// extra loopback hop itself, the floor under any proxy on this machine.
class TcpPump {
 public:
  explicit TcpPump(std::uint16_t upstream) : upstream_(upstream), acceptor_(io_) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~TcpPump() {
    stop_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    accepter_.join();
    for (auto& [down, up] : pairs_) {
      ::shutdown(down, SHUT_RDWR);
      ::shutdown(up, SHUT_RDWR);
    }
    for (auto& t : copiers_) t.join();
    for (auto& [down, up] : pairs_) {
      ::close(down);
      ::close(up);
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  static void copy(int from, int to) {
    std::vector<char> buf(64u << 10);
    for (;;) {
      const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const ssize_t w = ::send(to, buf.data() + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
        if (w <= 0) return;
        off += w;
      }
    }
    ::shutdown(to, SHUT_WR);
  }
  void accept_loop() {
    while (!stop_) {
      const int down = ::accept(acceptor_.native_handle(), nullptr, nullptr);
      if (down < 0) return;
      const int up = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(upstream_);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(up, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(up);
        ::close(down);
        continue;
      }
      const int one = 1;
      ::setsockopt(down, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(up, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      pairs_.emplace_back(down, up);
      copiers_.emplace_back(copy, down, up);
      copiers_.emplace_back(copy, up, down);
    }
  }

  std::uint16_t upstream_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<std::thread> copiers_;
};

struct Row {
  const char* name;
  std::uint16_t port;
  std::string small, big, sse;
  std::vector<std::pair<std::string, std::string>> sse_headers;
  double p50_us = 0, rps = 0, mbps = 0, sse_ms = 0;
  // One entry per round, in the order of the figures above.
  std::vector<double> rounds[4];
  void keep_round() {
    const double figures[4] = {p50_us, rps, mbps, sse_ms};
    for (int i = 0; i < 4; ++i) rounds[i].push_back(figures[i]);
  }
};

// Median, lowest and highest of one figure over the rounds.
struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

std::string host_of(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

void measure(Row& r) {
  {
    Conn c(r.port, host_of(r.port));
    std::vector<double> us;
    us.reserve(kLatencyRequests);
    for (int i = 0; i < 500; ++i) c.get(r.small, nullptr);  // warm-up
    for (int i = 0; i < kLatencyRequests; ++i) {
      const auto t0 = Clock::now();
      std::string body;
      if (!c.get(r.small, &body) || body != kSmallBody) {
        std::fprintf(stderr, "%s: small call failed\n", r.name);
        return;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    r.p50_us = us[us.size() / 2];
  }
  {
    std::atomic<long> done{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < kRateConnections; ++t) {
      ts.emplace_back([&] {
        Conn c(r.port, host_of(r.port));
        while (!go) std::this_thread::yield();
        long n = 0;
        while (!stop && c.get(r.small, nullptr)) ++n;
        done += n;
      });
    }
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(kRateWindow);
    stop = true;
    for (auto& t : ts) t.join();
    r.rps = static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - t0).count();
  }
  {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
      Conn c(r.port, host_of(r.port));
      const auto t0 = Clock::now();
      const std::size_t got = c.download(r.big);
      const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
      if (got != kDownloadBytes) std::fprintf(stderr, "%s: download got %zu bytes\n", r.name, got);
      best = std::max(best, static_cast<double>(got) / (1u << 20) / secs);
    }
    r.mbps = best;
  }
  {
    std::vector<double> ms;
    for (int i = 0; i < kSseTries; ++i) {
      Conn c(r.port, host_of(r.port));
      ms.push_back(c.first_event_ms(r.sse, r.sse_headers));
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    r.sse_ms = ms[ms.size() / 2];
  }
}

}  // namespace

// Arguments, when given, name the rows to measure (direct, nginx, pump,
// loopback): one row alone is easier to profile. --rounds=N measures the rows
// in turn N times (default 5), so that a change of the machine's load in the
// middle of a run falls on every row alike; each figure is the median, with
// the lowest and highest round after it.
int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Nginx nginx;
  if (!nginx.start()) {
    std::fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
    return 1;
  }
  const std::string origin = "http://" + host_of(nginx.origin_port);
  proxy::LoopbackProxyParams p;
  p.kivra_url = origin;
  p.moxdal_url = origin;
  p.forwarders = proxy::make_proxy_forwarders({});
  p.port = 0;
  p.threads = kServerThreads;
  auto started = proxy::start_loopback_proxy(std::move(p));
  if (!started) {
    std::fprintf(stderr, "loopback server: %s\n", started.error().c_str());
    return 1;
  }
  const std::uint16_t loopback = (*started)->port();
  TcpPump pump(nginx.origin_port);

  Row rows[] = {
      {"direct", nginx.origin_port, "/api/v1/small", "/api/v1/big", "/sse", {}},
      {"nginx proxy", nginx.proxy_port, "/api/v1/small", "/api/v1/big", "/sse", {}},
      {"tcp pump", pump.port(), "/api/v1/small", "/api/v1/big", "/sse", {}},
      {"loopback", loopback, "/api/v1/small", "/api/v1/big", "/llm/sse", {{"x-llm-upstream", origin}}},
  };
  int rounds = 5;
  std::vector<std::string_view> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    else names.push_back(a);
  }
  auto wanted = [&](const Row& r) {
    if (names.empty()) return true;
    for (std::string_view n : names) {
      if (std::string_view(r.name).starts_with(n)) return true;
    }
    return false;
  };
  for (int round = 0; round < rounds; ++round) {
    for (auto& r : rows) {
      if (!wanted(r)) continue;
      measure(r);
      r.keep_round();
    }
  }

  const Row& d = rows[0];
  const char* units[4] = {"us", "req/s", "MiB/s", "ms"};
  const char* titles[4] = {"p50 1 conn", "req/s 16 conn", "100 MB download", "1st SSE event"};
  std::printf("%d rounds, median [lowest - highest], ratio of the direct median\n", rounds);
  for (int f = 0; f < 4; ++f) {
    std::printf("%s (%s)\n", titles[f], units[f]);
    const double base = spread(d.rounds[f]).median;
    for (const auto& r : rows) {
      if (!wanted(r)) continue;
      const Spread s = spread(r.rounds[f]);
      std::printf("  %-12s %10.2f  [%10.2f - %10.2f]  %6.2fx\n", r.name, s.median, s.low, s.high,
                  base > 0 ? s.median / base : 0.0);
    }
  }
  return 0;
}
