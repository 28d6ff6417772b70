// Cost of one engine step on hostile model replies, at three sizes each, so
// that the growth shows: doubling the input should about double the time.
//   marker flood: a reply made of conclusion markers only (bytes);
//   nested shells: one run_cmd call of "sh -c sh -c ... rm -rf x" (bytes);
//   engine-side flood: one reply of recall/report/todo calls (calls).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/step.hpp"

namespace {

using namespace pellix;
using namespace pellix::exec;

std::string repeat_to_size(std::string_view unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

std::string call_text(std::string_view tool, const Json& args) {
  return "{\"tool\":" + dump_json(Json(std::string(tool))) + ",\"args\":" + dump_json(args) + "}";
}

// A full-control task at its first model turn.
Engine first_turn_engine() {
  EngineSetup setup;
  setup.inputs.push_back(Json{{"role", "user"}, {"text", "整理项目"}});
  setup.write_tools = {"write_file", "run_cmd"};
  setup.command_tool = "run_cmd";
  setup.full_control = true;
  Engine engine = engine_new(std::move(setup));
  engine_step(engine, input::Begin{});
  take_events(engine);
  return engine;
}

// Times one ModelReply step on a fresh copy of the engine.
void time_reply_step(benchmark::State& state, const std::string& text) {
  const Engine start = first_turn_engine();
  for (auto _ : state) {
    state.PauseTiming();
    Engine engine = start;
    input::ModelReply reply{text, 10, 0, false};
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine_step(engine, std::move(reply)));
    state.PauseTiming();
    state.counters["events"] = static_cast<double>(take_events(engine).size());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MarkerFloodReply(benchmark::State& state) {
  time_reply_step(state, repeat_to_size("【已解决】", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_MarkerFloodReply)->Arg(150 << 10)->Arg(300 << 10)->Arg(600 << 10)->Unit(benchmark::kMillisecond);

void BM_NestedShellCommand(benchmark::State& state) {
  const std::string command = repeat_to_size("sh -c ", static_cast<std::size_t>(state.range(0))) + "rm -rf x";
  time_reply_step(state, "跑" + call_text("run_cmd", Json{{"command", command}}));
}
BENCHMARK(BM_NestedShellCommand)->Arg(24 << 10)->Arg(48 << 10)->Arg(96 << 10)->Unit(benchmark::kMillisecond);

void BM_EngineSideCallFlood(benchmark::State& state) {
  std::string text = "先交底";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    switch (i % 3) {
      case 0: text += call_text("recall", Json{{"n", 1}}); break;
      case 1: text += call_text("report", Json{{"text", "进展 " + std::to_string(i)}}); break;
      default:
        text += call_text("todo", Json{{"items", Json::array({Json{{"text", "第 " + std::to_string(i) + " 步"},
                                                                   {"status", "doing"}}})}});
    }
  }
  time_reply_step(state, text);
}
BENCHMARK(BM_EngineSideCallFlood)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
