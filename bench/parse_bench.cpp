// Parse time of 1 MB model replies: plain prose, and degenerate near-markup
// that a naive scan would take quadratic time on.
#include <benchmark/benchmark.h>

#include <string>

#include "exec-core/src/parse.hpp"

namespace {

constexpr std::size_t kSize = 1 << 20;

std::string repeat_to_size(const std::string& unit) {
  std::string s;
  s.reserve(kSize + unit.size());
  while (s.size() < kSize) s += unit;
  return s;
}

std::string reply(int kind) {
  switch (kind) {
    case 0: return repeat_to_size("这是一段普通的说明文字，没有任何工具调用。\n");
    case 1: return repeat_to_size("{\"tool\":");                          // unclosed bare starts, nested
    case 2: return repeat_to_size("<｜DSML｜invoke name=\"a\">");          // invokes that never close
    case 3: return repeat_to_size("<｜DSML｜parameter name=\"p\">1");      // parameters outside any invoke
    case 4: return repeat_to_size("```");                                  // fences on one endless line
    case 5: return repeat_to_size("<｜DSML｜x a='<｜DSML｜y b=\" ");        // attribute values inside values
    case 6: return repeat_to_size("{\"tool\":\"a\",\"args\":[");            // deep nesting, closed at the end
    default: {
      std::string s = repeat_to_size("{\"tool\":\"read_file\",\"args\":{\"path\":\"a.txt\"}}\n");
      return s;  // many good calls
    }
  }
}

const char* kNames[] = {"prose", "bare_starts", "open_invokes", "loose_params", "fences",
                        "nested_attrs", "deep_nesting", "many_calls"};

void BM_ParseToolCalls(benchmark::State& state) {
  std::string text = reply(static_cast<int>(state.range(0)));
  if (state.range(0) == 6) text += std::string(text.size() / 20, ']') + std::string(text.size() / 20, '}');
  state.SetLabel(kNames[state.range(0)]);
  std::size_t calls = 0;
  for (auto _ : state) {
    auto parsed = pellix::exec::parse_tool_calls(text);
    calls = parsed.calls.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseToolCalls)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_StripToolMarkup(benchmark::State& state) {
  const std::string text = reply(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(pellix::exec::strip_tool_markup(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StripToolMarkup)->Arg(0)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
