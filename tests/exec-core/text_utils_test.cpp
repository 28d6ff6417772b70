/*
 * Table-driven checks of three text helpers: page_file_text, which numbers lines and adds a footer
 * saying how far reading got, and keep_text_tail and truncate_chars, which cut a text to a number
 * of characters at its end or its start. Rows run under SCOPED_TRACE, so a failure names its row.
 * Expected strings are compared whole or by their ending, so rewording a Chinese notice means
 * changing it here as well.
 */
#include "exec-core/src/text_utils.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(PageFileText, PagesByLineWithFooter) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t offset, limit;
    std::string want;
  };
  // Lines count from 1, and the offset a footer offers is the last shown line plus one: offset 1
  // with limit 1 leads to offset=2. The kMax rows guard the range arithmetic, since 2 + kMax wraps
  // to 1 in 64 bits.
  const Case cases[] = {
      {"final line feed gives an empty last line", "a\nb\n", 1, 0, "1\ta\n2\tb\n3\t\n（第 1~3 行，共 3 行，已到文件尾）"},
      {"empty text is one empty line", "", 1, 0, "1\t\n（第 1~1 行，共 1 行，已到文件尾）"},
      {"offset past the end", "a\nb\nc", 5, 0, "（文件一共 3 行，没有第 5 行）"},
      {"offset on the last line", "a\nb\nc", 3, 0, "3\tc\n（第 3~3 行，共 3 行，已到文件尾）"},
      {"limit leaves lines", "a\nb\nc", 1, 1, "1\ta\n（第 1~1 行，共 3 行；没读完，继续读给 offset=2）"},
      {"offset 0 reads as 1", "a\nb", 0, 0, "1\ta\n2\tb\n（第 1~2 行，共 2 行，已到文件尾）"},
      {"largest limit reads to the end", "a\nb\nc", 2, kMax, "2\tb\n3\tc\n（第 2~3 行，共 3 行，已到文件尾）"},
      {"largest offset and limit", "a", kMax, kMax, "（文件一共 1 行，没有第 18446744073709551615 行）"},
      {"carriage returns stay", "a\r\nb\r\n", 1, 2, "1\ta\r\n2\tb\r\n（第 1~2 行，共 3 行；没读完，继续读给 offset=3）"},
      {"invalid UTF-8 passes through", "\xff\xfe\n\xe4", 2, 1, "2\t\xe4\n（第 2~2 行，共 2 行，已到文件尾）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_file_text(c.text, c.offset, c.limit), c.want);
  }
}

TEST(PageFileText, LimitZeroMeansTwoThousandLines) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "x\n";
  // The 2500 line feeds make 2501 lines, because the empty text after the last one counts too.
  const std::string page = page_file_text(text, 1, 0);
  EXPECT_NE(page.find("2000\tx\n"), std::string::npos);
  // The tab matters: the footer itself contains "2001", so only the line-number form may be
  // searched for.
  EXPECT_EQ(page.find("2001\t"), std::string::npos);
  EXPECT_TRUE(page.ends_with("（第 1~2000 行，共 2501 行；没读完，继续读给 offset=2001）"));
}

// A text cut to n characters.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t n;
  std::string want;
};

TEST(KeepTextTail, KeepsLastCharactersAndCountsTheRest) {
  const std::string tail(1200, 'b');
  // In the invalid-bytes row, \xe4\xb8 begins a three-byte character that never ends, so its bytes
  // count as two characters and 4 - 2 = 2 are dropped.
  const CutCase cases[] = {
      {"longer text", std::string(300, 'a') + tail, 1200, "…（前文约 300 字略）\n" + tail},
      {"exactly n", tail, 1200, tail},
      {"n = 0", "abc", 0, "…（前文约 3 字略）\n"},
      {"empty text", "", 0, ""},
      {"characters, not bytes", "一二三四五", 2, "…（前文约 3 字略）\n四五"},
      {"trailing blanks kept", "ab  \n", 10, "ab  \n"},
      {"invalid bytes count as one each", "\xff\xfe\xe4\xb8", 2, "…（前文约 2 字略）\n\xe4\xb8"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_text_tail(c.text, c.n), c.want);
  }
}

TEST(TruncateChars, KeepsFirstCharactersAndMarksTheCut) {
  // In the last row, the three bytes after "a" form one character, so n = 1 drops them together.
  const CutCase cases[] = {
      {"exactly n", "abc", 3, "abc"},
      {"one more", "abcd", 3, "abc…（已截断）"},
      {"n = 0", "a", 0, "…（已截断）"},
      {"empty", "", 0, ""},
      {"Chinese counts characters", "一二三四五六", 2, "一二…（已截断）"},
      {"invalid bytes count as one each", "\xff\xff\xff", 2, "\xff\xff…（已截断）"},
      {"never splits a character", "a\xe4\xb8\xad", 1, "a…（已截断）"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncate_chars(c.text, c.n), c.want);
  }
}

}  // namespace
}  // namespace pellix::exec
