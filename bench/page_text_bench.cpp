// The page-text conversions of the web fetch on pages up to the fetch's 8 MiB
// limit: an ordinary article page and hostile shapes, each at three sizes so
// that growth shows.
#include <string>

#include <benchmark/benchmark.h>

#include "src/node/tools/page_text.hpp"

namespace {

using pellix::tools::html_to_text;
using pellix::tools::wechat_article_to_text;

std::string repeat_to(const std::string& piece, std::size_t size, std::string head = {}, std::string tail = {}) {
  std::string out = std::move(head);
  while (out.size() + piece.size() + tail.size() <= size) out += piece;
  return out + tail;
}

// An article page: scripts, styles, nested divs and the article body.
std::string article(std::size_t size) {
  const std::string block =
      "<div class=\"para\"><p>这是一段正文，含有 <b>粗体</b> 与 <a href=\"https://x.cn\">链接</a>。</p>"
      "<script>var a = '<div>' + 1;</script><style>.p{color:red}</style>\n  </div>\n";
  return repeat_to(block, size, "<html><head><title>标题</title></head><body><div class=\"rich\" id=\"js_content\">",
                   "</div><div>footer</div></body></html>");
}

// Hostile shapes: divs that never close, tags that never end, one unterminated script.
std::string open_divs(std::size_t size) { return repeat_to("<div>x", size, "<div id=\"js_content\">"); }
std::string lone_brackets(std::size_t size) { return repeat_to("<a b", size); }
std::string many_markers(std::size_t size) { return repeat_to("<div id=\"js_content\">", size); }

constexpr std::size_t kMiB = 1u << 20;

template <std::string (*Make)(std::size_t), std::string (*Convert)(std::string_view)>
void run(benchmark::State& state) {
  const std::string page = Make(static_cast<std::size_t>(state.range(0)) * kMiB);
  for (auto _ : state) benchmark::DoNotOptimize(Convert(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

#define PAGE_BENCH(make, convert) \
  BENCHMARK(run<make, convert>)->Name(#convert "/" #make)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)

PAGE_BENCH(article, html_to_text);
PAGE_BENCH(article, wechat_article_to_text);
PAGE_BENCH(open_divs, wechat_article_to_text);
PAGE_BENCH(lone_brackets, html_to_text);
PAGE_BENCH(many_markers, wechat_article_to_text);

}  // namespace

BENCHMARK_MAIN();
