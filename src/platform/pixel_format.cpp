#include "src/platform/pixel_format.hpp"

#include <bit>

namespace pellix::platform {

namespace {

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the mask shifted down

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t scale(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

std::uint64_t pixel_bytes_needed(const PixelLayout& l) {
  const std::uint32_t bpp = l.bits_per_pixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (static_cast<std::uint64_t>(l.width) * (bpp / 8) > l.stride) return 0;
  if (l.height == 0) return 0;
  return static_cast<std::uint64_t>(l.stride) * (l.height - 1) + static_cast<std::uint64_t>(l.width) * (bpp / 8);
}

std::string pixels_to_rgba(std::string_view data, const PixelLayout& l) {
  const Channel r(l.red_mask), g(l.green_mask), b(l.blue_mask);
  const std::uint32_t step = l.bits_per_pixel / 8;
  std::string out(static_cast<std::size_t>(l.width) * l.height * 4, '\xff');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* src = reinterpret_cast<const unsigned char*>(data.data());
  if (step == 4 && !l.msb_first && l.red_mask == 0xff0000 && l.green_mask == 0xff00 && l.blue_mask == 0xff) {
    // The common layout (bytes B G R x): a plain swap.
    for (std::uint32_t y = 0; y < l.height; ++y) {
      const unsigned char* p = src + static_cast<std::size_t>(y) * l.stride;
      for (std::uint32_t x = 0; x < l.width; ++x, p += 4, dst += 4) {
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      }
    }
    return out;
  }
  for (std::uint32_t y = 0; y < l.height; ++y) {
    const unsigned char* p = src + static_cast<std::size_t>(y) * l.stride;
    for (std::uint32_t x = 0; x < l.width; ++x, p += step, dst += 4) {
      std::uint32_t v = 0;
      if (l.msb_first) {
        for (std::uint32_t i = 0; i < step; ++i) v = (v << 8) | p[i];
      } else {
        for (std::uint32_t i = step; i-- > 0;) v = (v << 8) | p[i];
      }
      dst[0] = r.scale(v);
      dst[1] = g.scale(v);
      dst[2] = b.scale(v);
    }
  }
  return out;
}

}  // namespace pellix::platform
