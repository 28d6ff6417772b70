// Cost of one screenshot at 1920×1080 and 3840×2160: the capture from an X
// server (GetImage and the pixel conversion, under Xvfb), the PNG at both
// writer speeds on a desktop-like picture, and the base64 text of the PNG.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "src/base/base64.hpp"
#include "src/node/tools/screen_png.hpp"
#include "src/platform/screen.hpp"
#include "tests/support/desktop_harness.hpp"

namespace {

using pellix::tools::PngSpeed;

const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1920, 1080}, {3840, 2160}};

// Flat window areas, a title bar, lines of "text" (dense small strokes) and
// a noisy photo-like gradient: what a real desktop mixes.
std::string desktop_picture(std::uint32_t w, std::uint32_t h) {
  std::string rgba(static_cast<std::size_t>(w) * h * 4, '\xff');
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xff;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* p = reinterpret_cast<unsigned char*>(rgba.data()) + (static_cast<std::size_t>(y) * w + x) * 4;
      if (y < h / 30) {  // title bar
        p[0] = 40, p[1] = 44, p[2] = 52;
      } else if (x < w / 2) {  // a document: text lines on white
        const bool line = (y / 12) % 2 == 0 && (x / 7) % 9 != 0;
        const bool ink = line && ((x * 7 + y * 3 + (x / 5)) % 5 < 2);
        p[0] = p[1] = p[2] = ink ? 30 : 250;
      } else if (y < h / 2) {  // a photo
        p[0] = static_cast<unsigned char>((x * 255 / w + noise() / 8) & 0xff);
        p[1] = static_cast<unsigned char>((y * 255 / h + noise() / 8) & 0xff);
        p[2] = static_cast<unsigned char>(128 + noise() / 16);
      } else {  // a flat panel with buttons
        const bool button = (x / 80) % 3 == 0 && (y / 30) % 2 == 0;
        p[0] = button ? 0 : 236, p[1] = button ? 120 : 236, p[2] = button ? 215 : 240;
      }
    }
  }
  return rgba;
}

const std::string& picture(int size) {
  static std::map<int, std::string> cache;
  auto& p = cache[size];
  if (p.empty()) p = desktop_picture(kSizes[size].first, kSizes[size].second);
  return p;
}

void BM_CaptureUnderXvfb(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  pellix::testing::Xvfb xvfb(std::to_string(w) + "x" + std::to_string(h) + "x24");
  if (xvfb.display().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  // A client that stays, as on any desktop: a server whose last client
  // leaves resets and refuses the next connection for a moment.
  xcb_connection_t* resident = xcb_connect(xvfb.display().c_str(), nullptr);
  for (auto _ : state) {
    auto shot = pellix::platform::capture_screen(xvfb.display());
    if (auto* f = std::get_if<pellix::platform::ScreenFault>(&shot)) {
      state.SkipWithError(*f == pellix::platform::ScreenFault::no_display ? "capture: no display" : "capture: no pixels");
      break;
    }
    benchmark::DoNotOptimize(shot);
  }
  xcb_disconnect(resident);
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_CaptureUnderXvfb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Png(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto speed = state.range(1) ? PngSpeed::fast : PngSpeed::compact;
  const auto [w, h] = kSizes[size];
  const std::string& rgba = picture(size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = pellix::tools::encode_png_rgba(rgba, w, h, speed);
    bytes = png.ok() ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (speed == PngSpeed::fast ? " fast" : " compact"));
}
BENCHMARK(BM_Png)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_Base64OfPng(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto speed = state.range(1) ? PngSpeed::fast : PngSpeed::compact;
  const auto [w, h] = kSizes[size];
  const auto png = pellix::tools::encode_png_rgba(picture(size), w, h, speed);
  if (!png.ok()) {
    state.SkipWithError("png failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pellix::base64_encode(*png));
  state.counters["png_bytes"] = static_cast<double>(png->size());
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (speed == PngSpeed::fast ? " fast" : " compact"));
}
BENCHMARK(BM_Base64OfPng)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
