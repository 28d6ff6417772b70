// The runner's own cost per streamed delta of a model answer: from the bytes
// of a local service's event stream to the task_delta frame on the uplink.
// ParseAndForward is the runner alone (no network); LocalRound adds the real
// round against a fake OpenAI-style service on 127.0.0.1 (HTTP, curl, thread
// hand-over), so the difference is the transport.
#include <benchmark/benchmark.h>

#include <string>

#include "src/base/json.hpp"
#include "src/net/io_threads.hpp"
#include "src/node/agent/local_round.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/fake_origin.hpp"

namespace {

using namespace pellix;
using namespace pellix::node;
using namespace pellix::node::agent;

constexpr int kDeltas = 2000;

// Each delta is 16 characters, so each one is forwarded as its own frame.
std::string event_stream() {
  std::string out;
  for (int i = 0; i < kDeltas; ++i) {
    Json chunk = {{"choices", Json::array({Json{{"delta", {{"content", "流式回答的一小段文字片段" + std::to_string(1000 + i)}}}}})}};
    out += "data: " + dump_json(chunk) + "\n\n";
  }
  out += "data: " + dump_json(Json{{"choices", Json::array()}, {"usage", {{"completion_tokens", kDeltas}}}}) + "\n\n";
  return out;
}

void per_delta(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kDeltas);
  state.counters["per_delta"] =
      benchmark::Counter(static_cast<double>(kDeltas), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_ParseAndForward(benchmark::State& state) {
  const std::string stream = event_stream();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  auto q = FrameQueue::create(boost::asio::system_executor());
  for (auto _ : state) {
    LocalStreamParser parser(false);
    DeltaForwarder fwd(FrameSender(q), "bench-session", std::chrono::milliseconds(150), nullptr);
    auto now = std::chrono::steady_clock::now();
    fwd.restart(now);
    std::string answer;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
      for (auto& ev : parser.feed(std::string_view(stream).substr(i, piece))) {
        answer += *ev.text;
        fwd.add(*ev.text, now);
      }
    }
    fwd.flush(now);
    benchmark::DoNotOptimize(answer);
    std::size_t frames = 0;
    while (q->try_pop()) ++frames;
    if (frames != static_cast<std::size_t>(kDeltas)) state.SkipWithError("a delta was not forwarded on its own");
  }
  per_delta(state);
}
BENCHMARK(BM_ParseAndForward)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_LocalRound(benchmark::State& state) {
  const std::string stream = event_stream();
  testing::FakeOrigin service;
  service.on("/chat/completions", [&](const net::ServerRequest&) {
    testing::FakeReply r{200, {{"Content-Type", "text/event-stream"}}};
    for (std::size_t i = 0; i < stream.size(); i += 4096) r.chunks.push_back(stream.substr(i, 4096));
    return r;
  });
  net::IoThreads io(1);
  auto q = FrameQueue::create(io.io().get_executor());
  BrainSpec spec;
  spec.base_url = service.url();
  spec.model_id = "bench-model";
  LlmTimings timings;
  for (auto _ : state) {
    RoundArgs args{"bench-session", "sys", {Json{{"role", "user"}, {"text", "q"}}}, FrameSender(q), timings, nullptr};
    Result<LlmReply> r = testing::run_co(io.io(), local_llm_round(std::move(args), spec, nullptr));
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    std::size_t frames = 0;
    while (q->try_pop()) ++frames;
    if (frames != static_cast<std::size_t>(kDeltas)) state.SkipWithError("a delta was not forwarded on its own");
  }
  per_delta(state);
}
BENCHMARK(BM_LocalRound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
