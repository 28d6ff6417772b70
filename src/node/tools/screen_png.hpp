// RGBA pixels to a PNG file (libpng's simplified API), and the window title
// as the screenshot reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::tools {

enum class PngSpeed {
  compact,  // zlib's default level with adaptive filters
  fast,     // a low zlib level without filters
};

// A standard non-interlaced 8-bit RGBA PNG of width × height; the encoder's
// message on failure.
Result<std::string> encode_png_rgba(std::string_view rgba, std::uint32_t width, std::uint32_t height,
                                    PngSpeed speed);

// The window title cut as the screenshot reports it: invalid UTF-8 as
// U+FFFD, at most 255 UTF-16 units, a surrogate pair cut in half as U+FFFD.
std::string screenshot_window_title(std::string_view raw);

inline constexpr std::size_t kTitleUnits = 255;

}  // namespace pellix::tools
