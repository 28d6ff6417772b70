// ZPixmap scan lines of a TrueColor visual to RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::platform {

struct PixelLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_pixel = 32;  // 16, 24 or 32
  std::uint32_t stride = 0;           // bytes per scan line
  bool msb_first = false;             // the server's image byte order
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// Bytes a ZPixmap image of this layout needs; 0 for a layout it cannot hold.
std::uint64_t pixel_bytes_needed(const PixelLayout& layout);

// width × height × 4 bytes, each channel scaled from its mask to 0..255, alpha 255.
// The data must hold pixel_bytes_needed(layout) bytes.
std::string pixels_to_rgba(std::string_view data, const PixelLayout& layout);

}  // namespace pellix::platform
