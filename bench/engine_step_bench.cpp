// Time of one engine step after N tool outcomes. Steps that take a tool
// outcome or a model reply with calls should not grow with N; a step that
// calls the model renders the whole view and grows with the ledger.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/step.hpp"

namespace {

using namespace pellix;
using namespace pellix::exec;

std::string write_call(std::size_t i) {
  return "{\"tool\":\"write_file\",\"args\":{\"path\":\"notes/" + std::to_string(i) + ".md\",\"text\":\"x\"}}";
}

// An engine that has taken `outcomes` tool outcomes, 200 per model turn.
Engine build_engine(std::size_t outcomes) {
  EngineSetup setup;
  setup.inputs.push_back(Json{{"role", "user"}, {"text", "整理笔记"}});
  setup.write_tools = {"write_file"};
  Engine engine = engine_new(std::move(setup));
  engine_step(engine, input::Begin{});
  std::size_t done = 0;
  while (done < outcomes) {
    std::string text = "继续";
    const std::size_t calls = std::min<std::size_t>(200, outcomes - done);
    for (std::size_t i = 0; i < calls; ++i) text += write_call(done + i);
    engine_step(engine, input::ModelReply{text, 100, 0, false});
    for (std::size_t i = 0; i < calls; ++i, ++done) {
      engine_step(engine, input::ToolResult{ToolOutcome::success(Json(std::string(done % 50 ? 200 : 3000, 'r')))});
    }
    take_events(engine);
  }
  return engine;
}

// The benchmark library calls each function several times; build once per size.
Engine engine_after(std::size_t outcomes) {
  static std::map<std::size_t, Engine> built;
  auto it = built.find(outcomes);
  if (it == built.end()) it = built.emplace(outcomes, build_engine(outcomes)).first;
  return it->second;
}

void BM_ToolResultStep(benchmark::State& state) {
  Engine engine = engine_after(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 1000000;
  for (auto _ : state) {
    const ToolCall call{"write_file", Json{{"path", "n/" + std::to_string(i++) + ".md"}}, 0};
    engine.pending_call = call;
    engine.queued_calls.push_back(call);
    benchmark::DoNotOptimize(engine_step(engine, input::ToolResult{ToolOutcome::success(Json("ok"))}));
    take_events(engine);
  }
}
BENCHMARK(BM_ToolResultStep)->Arg(1000)->Arg(5000)->Arg(10000);

void BM_ReplyWithOneCallStep(benchmark::State& state) {
  Engine engine = engine_after(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 1000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine_step(engine, input::ModelReply{"写" + write_call(i++), 10, 0, false}));
    take_events(engine);
  }
}
BENCHMARK(BM_ReplyWithOneCallStep)->Arg(1000)->Arg(5000)->Arg(10000);

void BM_ModelTurnStep(benchmark::State& state) {
  Engine engine = engine_after(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine_step(engine, input::Begin{}));
    take_events(engine);
  }
  state.counters["entries"] = static_cast<double>(engine.ledger.size());
}
BENCHMARK(BM_ModelTurnStep)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
