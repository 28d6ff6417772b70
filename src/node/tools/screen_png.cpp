#include "src/node/tools/screen_png.hpp"

#include <png.h>

#include "src/base/utf8.hpp"

namespace pellix::tools {

Result<std::string> encode_png_rgba(std::string_view rgba, std::uint32_t width, std::uint32_t height,
                                    PngSpeed speed) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return fail("pixel buffer size does not match");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  if (speed == PngSpeed::fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  // The bound avoids a second encoding pass to learn the size.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(message.empty() ? std::string("unknown error") : message);
  }
  out.resize(size);
  return out;
}

std::string screenshot_window_title(std::string_view raw) {
  std::string out;
  std::size_t units = 0;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(raw, i, len);
    i += len;
    const std::size_t need = cp > 0xFFFF ? 2 : 1;
    if (units + need > kTitleUnits) {
      // Only the high surrogate fits: it decodes alone as U+FFFD.
      if (units < kTitleUnits) utf8::append(out, utf8::kReplacement);
      break;
    }
    utf8::append(out, cp);
    units += need;
  }
  return out;
}

}  // namespace pellix::tools
