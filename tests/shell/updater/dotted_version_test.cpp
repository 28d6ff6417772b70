/*
 * Pins down how version texts become three numbers and when one text counts as newer than another,
 * the first argument being the candidate.
 */
#include "src/shell/updater/dotted_version.hpp"

#include <gtest/gtest.h>

namespace pellix::shell::updater {
namespace {

// Each part takes digits with at most one plus before them, and leading zeros stay decimal, so 010
// is ten.
TEST(DottedVersion, ParsesOnlyThreeDecimalParts) {
  using V = std::optional<DottedVersion>;
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"0.8.5", DottedVersion{0, 8, 5}},
      {"+1.+2.+3", DottedVersion{1, 2, 3}},
      {"010.0.0", DottedVersion{10, 0, 0}},
      {"18446744073709551615.0.0", DottedVersion{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},  // past 2^64-1
      {"0.9", std::nullopt},
      {"0.9.0.1", std::nullopt},
      {"0.9.0.", std::nullopt},
      {".9.0", std::nullopt},
      {"0..0", std::nullopt},
      {"0.9.0-beta", std::nullopt},
      {"v0.9.0", std::nullopt},
      {" 0.9.0", std::nullopt},
      {"0.9.0 ", std::nullopt},
      {"0.-9.0", std::nullopt},
      {"0.++9.0", std::nullopt},
      {"0.+.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_dotted_version(c.text), c.want);
  }
}

TEST(DottedVersion, NewerIsNumericPerPart) {
  // As text "10" sorts before "9"; by number 10 beats 9.
  EXPECT_TRUE(is_newer_version("0.8.10", "0.8.9"));
  EXPECT_TRUE(is_newer_version("1.0.0", "0.99.99"));
  EXPECT_FALSE(is_newer_version("0.8.5", "0.8.5"));
  EXPECT_FALSE(is_newer_version("0.8.4", "0.8.5"));
  // A side that does not parse makes the answer false: 0.9 would win by number, but it has two
  // parts.
  EXPECT_FALSE(is_newer_version("0.9", "0.8.5"));
  EXPECT_FALSE(is_newer_version("0.9.0", "x"));
}

}  // namespace
}  // namespace pellix::shell::updater
