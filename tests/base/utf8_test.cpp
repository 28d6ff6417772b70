/*
 * Checks the text helpers on Chinese, emoji and broken input. Counting, cutting and trimming
 * accept invalid bytes as they are, while make_valid() and to_lower() replace them.
 */
#include "src/base/utf8.hpp"

#include <gtest/gtest.h>

namespace pellix::utf8 {
namespace {

TEST(Utf8, CountsScalarValuesAndInvalidBytesAsOne) {
  struct Case { std::string_view in; std::size_t n; };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"中文", 2}, {"😀x", 2},
      {"\xff\xfe", 2}, {"\xe4\xb8", 2}, {"a\xed\xa0\x80", 4},  // truncated, surrogate
  };
  // In the surrogate case the "a" counts as one and each of the three invalid bytes as one more,
  // which gives 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(count_chars(c.in), c.n);
  }
}

TEST(Utf8, CutsByCharactersNeverMidSequence) {
  EXPECT_EQ(cut_chars("中文abc", 1), "中");
  EXPECT_EQ(cut_chars("中文abc", 3), "中文a");
  EXPECT_EQ(cut_chars("ab", 10), "ab");
  EXPECT_EQ(last_chars("中文abc", 2), "bc");
  // Each of these characters takes three bytes, so a limit of 4 keeps one and a limit of 2 keeps
  // none.
  EXPECT_EQ(cut_bytes("中文", 4), "中");
  EXPECT_EQ(cut_bytes("中文", 2), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 a b\u00a0\t\n"), "a b");
  EXPECT_EQ(trim("\u2003"), "");
  EXPECT_EQ(trim("x\xff "), "x\xff");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x "), "  x");
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid("中文\xEF\xBF\xBD"));
  // An overlong form of "/", which UTF-8 forbids.
  EXPECT_FALSE(is_valid("a\xc0\xaf"));
  EXPECT_EQ(make_valid("a\xff"), "a\xEF\xBF\xBD");
  EXPECT_EQ(to_lower("ÄBC Σ"), "äbc σ");
  EXPECT_EQ(to_lower("A\xff"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pellix::utf8
