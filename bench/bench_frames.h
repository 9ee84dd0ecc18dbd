// What every frame benchmark shares: the frame size, noise frames and the frame-copy floor.
#pragma once

// What every frame benchmark shares: the frame size, noise frames that no compressor or
// branch predictor helps with, and the floor every figure is compared with.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "transitions/bitmap.h"
#include "transitions/blit.h"

namespace velora::bench {

constexpr std::int32_t kW = 1920;
constexpr std::int32_t kH = 1080;
// The 4K frame (3840 x 2160) that every style must compose within a 120 Hz frame.
constexpr std::int32_t k4KW = 3840;
constexpr std::int32_t k4KH = 2160;

inline transitions::Bitmap NoiseFrame(std::uint32_t seed, std::int32_t w = kW,
                                      std::int32_t h = kH) {
  transitions::Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = b.Row(y);
    for (std::int32_t i = 0; i < w * 3; ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

// The floor: a plain copy of one whole frame (of the bitmaps' size).
inline void CopyFrameLoop(benchmark::State& state, transitions::BitmapView dst,
                          transitions::ConstBitmapView src) {
  const transitions::Rect whole{0, 0, dst.width, dst.height};
  for (auto _ : state) {
    transitions::CopyRect(dst, whole, src, whole);
    benchmark::ClobberMemory();
  }
}

// One frame of a cross-fade from `a` to `b` at step `t` of 255, as a show composes it.
inline void CrossFadeFrame(transitions::Bitmap& out, const transitions::Bitmap& a,
                           const transitions::Bitmap& b, int t) {
  for (std::int32_t y = 0; y < kH; ++y) {
    const std::uint8_t* pa = a.Row(y);
    const std::uint8_t* pb = b.Row(y);
    std::uint8_t* po = out.Row(y);
    for (std::int32_t i = 0; i < kW * 3; ++i)
      po[i] = static_cast<std::uint8_t>((pa[i] * (255 - t) + pb[i] * t) / 255);
  }
}

}  // namespace velora::bench
