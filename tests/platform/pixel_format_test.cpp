#include "src/platform/pixel_format.hpp"

#include <gtest/gtest.h>

namespace pellix::platform {
namespace {

TEST(PixelFormatTest, MasksScaleToEightBitsWithOpaqueAlpha) {
  struct Case {
    const char* what;
    PixelLayout layout;
    std::string data;
    std::string want;
  };
  const Case cases[] = {
      {"depth 24 in 32 bits, LSB first, padded line",
       {2, 2, 32, 12, false, 0xff0000, 0x00ff00, 0x0000ff},
       std::string("\x03\x02\x01\x00\xff\xff\xff\x00PADS\x00\x00\xff\x00\x80\x40\x20\x00", 20),
       std::string("\x01\x02\x03\xff\xff\xff\xff\xff\xff\x00\x00\xff\x20\x40\x80\xff", 16)},
      {"depth 16 565, LSB first",
       {3, 1, 16, 6, false, 0xf800, 0x07e0, 0x001f},
       std::string("\x00\xf8\xe0\x07\x1f\x00", 6),
       std::string("\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff", 12)},
      {"depth 16 565, MSB first, mid grey",
       {1, 1, 16, 2, true, 0xf800, 0x07e0, 0x001f},
       std::string("\x84\x10", 2),  // r 16/31, g 32/63, b 16/31
       std::string("\x84\x82\x84\xff", 4)},
      {"depth 24 in 32 bits, MSB first",
       {2, 1, 32, 8, true, 0xff0000, 0x00ff00, 0x0000ff},
       std::string("\x00\x01\x02\x03\x00\xff\x80\x00", 8),
       std::string("\x01\x02\x03\xff\xff\x80\x00\xff", 8)},
      {"24 bits a pixel",
       {1, 1, 24, 4, false, 0xff0000, 0x00ff00, 0x0000ff},
       std::string("\x0a\x0b\x0c", 3),
       std::string("\x0c\x0b\x0a\xff", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(pixel_bytes_needed(c.layout), c.data.size());
    EXPECT_EQ(pixels_to_rgba(c.data, c.layout), c.want);
  }
}

TEST(PixelFormatTest, LayoutsItCannotHoldNeedNothing) {
  EXPECT_EQ(pixel_bytes_needed({2, 2, 8, 4, false, 0, 0, 0}), 0u);
  EXPECT_EQ(pixel_bytes_needed({4, 2, 32, 12, false, 0, 0, 0}), 0u);  // line shorter than its pixels
  EXPECT_EQ(pixel_bytes_needed({3, 0, 32, 12, false, 0, 0, 0}), 0u);
  EXPECT_EQ(pixel_bytes_needed({3, 2, 32, 16, false, 0, 0, 0}), 28u);
}

}  // namespace
}  // namespace pellix::platform
