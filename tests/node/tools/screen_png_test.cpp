#include "src/node/tools/screen_png.hpp"

#include <png.h>

#include <gtest/gtest.h>

namespace pellix::tools {
namespace {

std::string decode_rgba(const std::string& png, png_uint_32& w, png_uint_32& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  image.format = PNG_FORMAT_RGBA;
  std::string out(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return out;
}

TEST(ScreenPngTest, BothSpeedsGiveTheSamePixels) {
  const std::uint32_t w = 37, h = 5;
  std::string rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    rgba += static_cast<char>(i * 7);
    rgba += static_cast<char>(255 - i);
    rgba += static_cast<char>(i * i);
    rgba += '\xff';
  }
  for (const PngSpeed speed : {PngSpeed::compact, PngSpeed::fast}) {
    SCOPED_TRACE(speed == PngSpeed::fast ? "fast" : "compact");
    auto png = encode_png_rgba(rgba, w, h, speed);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    png_uint_32 dw = 0, dh = 0;
    EXPECT_EQ(decode_rgba(*png, dw, dh), rgba);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
  }
  auto bad = encode_png_rgba("abc", 1, 1, PngSpeed::fast);
  ASSERT_FALSE(bad.ok());
}

TEST(ScreenPngTest, TitleIsCutAt255Utf16Units) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "标";
  std::string first255;
  for (int i = 0; i < 255; ++i) first255 += "标";
  const std::string a254(254, 'a');
  struct Case {
    const char* what;
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"300 Chinese characters", chinese, first255},
      {"emoji across the cut", a254 + "😀b", a254 + "\xEF\xBF\xBD"},
      {"emoji inside", std::string(253, 'a') + "😀b", std::string(253, 'a') + "😀"},
      {"invalid bytes", "a\xff\xc3(b", "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screenshot_window_title(c.raw), c.want);
  }
}

}  // namespace
}  // namespace pellix::tools
