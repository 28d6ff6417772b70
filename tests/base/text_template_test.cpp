/*
 * Fills placeholders in order without scanning inserted text again; surplus placeholders stay in
 * the text and surplus arguments are ignored.
 */
#include "src/base/text_template.hpp"

#include <gtest/gtest.h>

namespace pellix {
namespace {

TEST(TextTemplate, FillsLeftToRightWithoutRescan) {
  EXPECT_EQ(fill("连不上: {}", "x"), "连不上: x");
  EXPECT_EQ(fill("{}/{}", "{}", "b"), "{}/b");
  EXPECT_EQ(fill("{} {} {}", 1, "a"), "1 a {}");
  EXPECT_EQ(fill("none", "x"), "none");
  EXPECT_EQ(fill("{}", std::string("s")), "s");
}

}  // namespace
}  // namespace pellix
