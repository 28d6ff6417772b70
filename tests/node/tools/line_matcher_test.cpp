#include "src/node/tools/line_matcher.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pellix::tools {
namespace {

using Hits = std::vector<std::pair<std::uint64_t, std::string>>;

Hits scan(const LineMatcher& m, std::string_view text) {
  Hits out;
  m.scan(text, [&](std::uint64_t no, std::string_view line) {
    out.emplace_back(no, std::string(line));
    return true;
  });
  return out;
}

// The plain definition: every line on its own.
Hits naive(const LineMatcher& m, std::string_view text) {
  Hits out;
  std::uint64_t no = 1;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (m.matches(line)) out.emplace_back(no, std::string(line));
    if (last) break;
    start = end + 1;
    ++no;
  }
  return out;
}

TEST(LineMatcher, WholeTextScanFindsWhatLinesFind) {
  const std::string_view texts[] = {
      "",
      "\n",
      "abc\n",
      "abc\ndef\nabc",
      "x abc\r\n\r\nabc \r\nlast\r",
      "a\nb\na b\nab\n\n",
      "foo(bar\nfoo\n(foo\n",
      "中文 行\n第二行 中\n",
      "word\nsword\nwords\n",
  };
  const char* patterns[] = {"abc",   "^abc$", "c$",      "^$",    "^",     "a\\sb",   "a.b",     "[^x]b",
                            "\\bword\\b", "b|^d", "x*",   "foo(",  "\\Aabc", "abc\\z", "(?s)a.b", "(?-m)c$",
                            "中$",  "^第",    "\\r",     "a\\nb", "(?i)ABC"};
  for (const char* p : patterns) {
    const LineMatcher m(p);
    for (auto t : texts) {
      SCOPED_TRACE(std::string("pattern ") + p + " on \"" + std::string(t) + "\"");
      EXPECT_EQ(scan(m, t), naive(m, t));
    }
  }
}

TEST(LineMatcher, KeywordWhenNoExpression) {
  const LineMatcher m("foo(");
  EXPECT_FALSE(m.is_regex());
  EXPECT_TRUE(m.matches("call foo(1"));
  EXPECT_FALSE(m.matches("call Foo(1"));
  EXPECT_TRUE(LineMatcher("fo+").is_regex());
}

TEST(LineMatcher, StopsWhenAsked) {
  const LineMatcher m("x");
  int seen = 0;
  m.scan("x\nx\nx\n", [&](std::uint64_t, std::string_view) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace pellix::tools
