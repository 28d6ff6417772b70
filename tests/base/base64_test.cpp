/*
 * Encodes and decodes inputs of zero to four bytes, which covers every padding length, and expects
 * characters outside the alphabet to be refused.
 */
#include "src/base/base64.hpp"

#include <gtest/gtest.h>

namespace pellix {
namespace {

TEST(Base64, RoundTripsAndRejectsGarbage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\x89PNG", "iVBORw=="}};
  for (auto [raw, enc] : cases) {
    EXPECT_EQ(base64_encode(raw), enc);
    EXPECT_EQ(base64_decode(enc), std::string(raw));
  }
  EXPECT_FALSE(base64_decode("!!!!"));
}

}  // namespace
}  // namespace pellix
