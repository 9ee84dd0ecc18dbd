// The fade (118) and the pivots (119 to 122). Both walk the scan lines directly.
#include "transitions/self_drawn_styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "transitions/effects.h"

namespace velora::transitions {

namespace {

// The multiply-and-shift stays exact over every product it is given.
static_assert(DivBy100(25500) == 255 && DivBy100(25499) == 254 && DivBy100(99) == 0 &&
              DivBy100(100) == 1 && DivBy100(12399) == 123);

// One row of the fade over `n` bytes. Products fit in 16 bits and the division keeps the
// high half of a 16 x 16-bit product, so the compiler can run it on whole vectors.
void BlendRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n,
              std::uint16_t keep, std::uint16_t take) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t a = static_cast<std::uint16_t>(dst[i] * keep);
    const std::uint16_t b = static_cast<std::uint16_t>(src[i] * take);
    const std::uint16_t qa = static_cast<std::uint16_t>((std::uint32_t{a} * 41944u) >> 16) >> 6;
    const std::uint16_t qb = static_cast<std::uint16_t>((std::uint32_t{b} * 41944u) >> 16) >> 6;
    dst[i] = static_cast<std::uint8_t>(qa + qb);
  }
}

// Nearest integer, ties to even, as the default floating-point rounding gives it.
inline std::int32_t RoundEven(double v) {
  return static_cast<std::int32_t>(std::nearbyint(v));
}

}  // namespace

void BlendBitmaps(Bitmap& screen, const Bitmap& picture, std::int32_t progress) {
  const std::int32_t p = std::clamp(progress, 0, 100);
  const std::int32_t w = std::min(screen.Width(), picture.Width());
  const std::int32_t h = std::min(screen.Height(), picture.Height());
  if (w <= 0 || h <= 0) return;
  const auto keep = static_cast<std::uint16_t>(100 - p);
  const auto take = static_cast<std::uint16_t>(p);
  for (std::int32_t y = 0; y < h; ++y) {
    BlendRow(screen.Row(y), picture.Row(y), static_cast<std::size_t>(w) * 3, keep, take);
  }
}

void RotateBitmap(Bitmap& screen, const Bitmap& picture, std::int32_t progress,
                  std::int32_t pivot_x, std::int32_t pivot_y) {
  const std::int32_t W = std::min(screen.Width(), picture.Width());
  const std::int32_t H = std::min(screen.Height(), picture.Height());
  if (W <= 0 || H <= 0) return;
  const double theta = (100 - progress) * std::numbers::pi / 200;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double px = pivot_x, py = pivot_y;
  // The column terms dx·cos θ and dx·sin θ, once per frame.
  std::vector<double> dx_cos(static_cast<std::size_t>(W)), dx_sin(static_cast<std::size_t>(W));
  for (std::int32_t x = 0; x < W; ++x) {
    const double dx = static_cast<double>(x) - px;
    dx_cos[static_cast<std::size_t>(x)] = dx * c;
    dx_sin[static_cast<std::size_t>(x)] = dx * s;
  }
  for (std::int32_t y = 0; y < H; ++y) {
    const double dy = static_cast<double>(y) - py;
    const double dy_sin = dy * s, dy_cos = dy * c;
    auto source_x = [&](std::int32_t x) {
      return RoundEven(px + (dx_cos[static_cast<std::size_t>(x)] - dy_sin));
    };
    auto source_y = [&](std::int32_t x) {
      return RoundEven(py + (dx_sin[static_cast<std::size_t>(x)] + dy_cos));
    };
    // cos θ and sin θ are not negative, so both source coordinates grow with x and the
    // columns that land inside the picture form one run; find its ends by bisection.
    auto first_at_least = [&](auto&& f, std::int32_t bound) {
      std::int32_t lo = 0, hi = W;  // first x in [0, W] with f(x) >= bound (W: none)
      while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (f(mid) >= bound) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return lo;
    };
    const std::int32_t x0 = std::max(first_at_least(source_x, 0), first_at_least(source_y, 0));
    const std::int32_t x1 = std::min(first_at_least(source_x, W), first_at_least(source_y, H));
    std::uint8_t* row = screen.Row(y);
    for (std::int32_t x = x0; x < x1; ++x) {
      const std::uint8_t* from = picture.Row(source_y(x)) + 3 * std::ptrdiff_t{source_x(x)};
      std::memcpy(row + 3 * std::ptrdiff_t{x}, from, 3);
    }
  }
}

void DrawSelfDrawnStyle(TShowStyle style, Bitmap& screen, const Bitmap& picture,
                        const FrameGeometry& g) {
  switch (style) {
    case 118:
      BlendBitmaps(screen, picture, g.p);
      return;
    case 119:
      RotateBitmap(screen, picture, g.p, -1, -1);
      return;
    case 120:
      RotateBitmap(screen, picture, g.p, -1, g.H);
      return;
    case 121:
      RotateBitmap(screen, picture, g.p, g.W, -1);
      return;
    case 122:
      RotateBitmap(screen, picture, g.p, g.W, g.H);
      return;
    default:
      throw std::invalid_argument("not a self-drawn style: " + std::to_string(style));
  }
}

}  // namespace velora::transitions
