// The picture fixtures (tests/data/pictures, made by scripts/make-picture-fixtures.py)
// show four quadrants: red top left, green top right, blue bottom left, white bottom
// right. These helpers check a decoded picture against them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pictures.h"

namespace velora::testing {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

inline Rgb PixelAt(const platform::DecodedPicture& p, int x, int y) {
  const std::uint8_t* px = p.pixels.data() + static_cast<std::size_t>(y) * p.stride + x * 3;
  return {px[2], px[1], px[0]};
}

// Checks the colour of every pixel at least `margin` pixels inside its quadrant (the
// edges of lossy pictures blur).
inline void ExpectQuadrants(const platform::DecodedPicture& p, int tolerance, int margin = 2) {
  ASSERT_EQ(p.stride, (p.width * 3 + 3) / 4 * 4);
  ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(p.stride) * p.height);
  const int hw = p.width / 2;
  const int hh = p.height / 2;
  int wrong = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int qx = x < hw ? x : x - hw;
      const int qy = y < hh ? y : y - hh;
      const int qw = x < hw ? hw : p.width - hw;
      const int qh = y < hh ? hh : p.height - hh;
      if (qx < margin || qy < margin || qx >= qw - margin || qy >= qh - margin) continue;
      const Rgb want = kQuadrants[(x < hw ? 0 : 1) + (y < hh ? 0 : 2)];
      const Rgb got = PixelAt(p, x, y);
      if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
          std::abs(got.b - want.b) > tolerance) {
        if (++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got.r << "," << got.g << ","
                        << got.b << ", want " << want.r << "," << want.g << "," << want.b;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace velora::testing
