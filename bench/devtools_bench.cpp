// Cost of the DevTools client on what a browser may send: a reply of growing
// size (linear, the message boundary is searched once per byte), and a
// message nested deeper than the cap, which is refused at the cap's depth.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>

#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/devtools_client.hpp"

namespace {

using namespace pellix;
using namespace pellix::node::browser;

// One client per round: a call answered by `reply`, written in 64 KiB pieces.
void round_trip(const std::string& reply_body, bool expect_ok, benchmark::State& state) {
  int to_client[2], from_client[2];
  if (::pipe2(to_client, O_CLOEXEC) != 0 || ::pipe2(from_client, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  auto client = DevToolsClient::start(browser_runtime(), to_client[0], from_client[1]);
  auto call = std::async(std::launch::async, [client] {
    return run_on_browser_runtime(client->call("Bench.call", Json::object(), "", std::chrono::seconds(30)), "x");
  });
  std::string cmd;
  char c;
  while (::read(from_client[0], &c, 1) == 1 && c != '\0') cmd.push_back(c);
  const std::string msg = reply_body + std::string(1, '\0');
  for (std::size_t off = 0; off < msg.size();) {
    const ssize_t n = ::write(to_client[1], msg.data() + off, std::min<std::size_t>(65536, msg.size() - off));
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  auto r = call.get();
  if (r.ok() != expect_ok) state.SkipWithError("unexpected outcome");
  ::close(to_client[1]);
  ::close(from_client[0]);
}

void BM_LargeReply(benchmark::State& state) {
  const std::string body = R"({"id":1,"result":{"s":")" + std::string(static_cast<std::size_t>(state.range(0)), 'a') + "\"}}";
  for (auto _ : state) round_trip(body, true, state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_LargeReply)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_DeepMessageRefused(benchmark::State& state) {
  const std::size_t depth = static_cast<std::size_t>(state.range(0));
  const std::string body = std::string(depth, '[') + std::string(depth, ']');
  for (auto _ : state) round_trip(body, false, state);
}
BENCHMARK(BM_DeepMessageRefused)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
