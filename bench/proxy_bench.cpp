// What the loopback proxy adds: small /api calls and a large streamed
// download, once through the proxy and once straight at the same local origin.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "src/net/http_client.hpp"
#include "src/proxy/forwarding.hpp"
#include "src/proxy/loopback_server.hpp"
#include "tests/support/fake_origin.hpp"

namespace {

using namespace pellix;

constexpr std::size_t kChunk = 64u << 10;
constexpr std::size_t kChunks = 256;  // 16 MiB per download

struct Rig {
  testing::FakeOrigin origin{testing::FakeServerOptions{.threads = 4}};
  std::unique_ptr<proxy::LoopbackProxy> proxy;
  net::HttpClient client;

  Rig() {
    origin.on("/api/v1/small", [](const net::ServerRequest&) {
      return testing::FakeReply{200, {{"Content-Type", "application/json"}}, R"({"code":0,"data":{"ok":true}})"};
    });
    origin.on("/api/v1/big", [](const net::ServerRequest&) {
      testing::FakeReply r;
      r.headers = {{"Content-Type", "application/octet-stream"}};
      r.chunks.assign(kChunks, std::string(kChunk, 'x'));
      return r;
    });
    proxy::LoopbackProxyParams p;
    p.kivra_url = origin.url();
    p.moxdal_url = origin.url();
    p.forwarders = proxy::make_proxy_forwarders({});
    p.port = 0;
    auto started = proxy::start_loopback_proxy(std::move(p));
    if (started) proxy = std::move(*started);
  }
  std::string base(bool through_proxy) const {
    return through_proxy ? "http://127.0.0.1:" + std::to_string(proxy->port()) : origin.url();
  }
};

Rig& rig() {
  static Rig* r = new Rig();  // shared by every benchmark thread, never torn down
  return *r;
}

void BM_ApiCall(benchmark::State& state) {
  const bool through_proxy = state.range(0) == 1;
  Rig& r = rig();
  if (!r.proxy) return state.SkipWithError("proxy did not start");
  net::HttpClientRequest req;
  req.url = r.base(through_proxy) + "/api/v1/small";
  for (auto _ : state) {
    auto res = r.client.perform(req);
    if (!res || res->status != 200) return state.SkipWithError("request failed");
    benchmark::DoNotOptimize(res->body.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(through_proxy ? "proxy" : "direct");
}
BENCHMARK(BM_ApiCall)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Download(benchmark::State& state) {
  const bool through_proxy = state.range(0) == 1;
  Rig& r = rig();
  if (!r.proxy) return state.SkipWithError("proxy did not start");
  net::HttpClientRequest req;
  req.url = r.base(through_proxy) + "/api/v1/big";
  std::size_t total = 0;
  for (auto _ : state) {
    std::size_t got = 0;
    net::HttpStreamHandlers h;
    h.on_chunk = [&](std::string_view piece) {
      got += piece.size();
      return true;
    };
    if (!r.client.stream(req, h) || got != kChunk * kChunks) return state.SkipWithError("download failed");
    total += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.SetLabel(through_proxy ? "proxy" : "direct");
}
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
