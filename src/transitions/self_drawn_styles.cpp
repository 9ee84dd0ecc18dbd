// The fade and the pivots. Both walk the scan lines directly.
#include "transitions/self_drawn_styles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transitions/effect_catalog.h"

namespace velora::transitions {

namespace {

// byte · k div 100 for every byte and a fixed k from 0 to 99 is the high half of
// byte · ceil(k · 65536 / 100): that factor overshoots k / 100 by less than 1 / 65536, so
// the product overshoots byte · k / 100 by less than 255 / 65536, too little to carry a
// value whose fraction is at most 0.99 past the next whole number.
constexpr std::uint16_t HundredthsFactor(std::int32_t k) {
  return static_cast<std::uint16_t>((k * 65536 + 99) / 100);
}

constexpr bool FactorIsExact(std::int32_t k) {
  for (std::uint32_t b = 0; b < 256; ++b) {
    if (((b * HundredthsFactor(k)) >> 16) != b * static_cast<std::uint32_t>(k) / 100) return false;
  }
  return true;
}
static_assert(FactorIsExact(1) && FactorIsExact(33) && FactorIsExact(50) && FactorIsExact(99));

// One row of the fade over `n` bytes with k = 100 − p and p both below 100: two 16-bit
// high-half multiplies and an add per byte, sixteen bytes at a time where SSE2 is there.
void BlendRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n,
              std::uint16_t keep, std::uint16_t take) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = _mm_set1_epi16(static_cast<short>(keep));
  const __m128i t = _mm_set1_epi16(static_cast<short>(take));
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(a, zero), k),
                                     _mm_mulhi_epu16(_mm_unpacklo_epi8(b, zero), t));
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(a, zero), k),
                                     _mm_mulhi_epu16(_mm_unpackhi_epi8(b, zero), t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    const auto qa = static_cast<std::uint16_t>((std::uint32_t{dst[i]} * keep) >> 16);
    const auto qb = static_cast<std::uint16_t>((std::uint32_t{src[i]} * take) >> 16);
    dst[i] = static_cast<std::uint8_t>(qa + qb);
  }
}

// Nearest integer, ties to even, as the default floating-point rounding gives it.
inline std::int32_t RoundEven(double v) {
  return static_cast<std::int32_t>(std::nearbyint(v));
}

// Columns per strip of the turned copy (see RotateBitmap).
constexpr std::int32_t kRotateStrip = 16;

}  // namespace

void BlendBitmaps(Bitmap& screen, const Bitmap& picture, std::int32_t progress) {
  const std::int32_t p = std::clamp(progress, 0, 100);
  const std::int32_t w = std::min(screen.Width(), picture.Width());
  const std::int32_t h = std::min(screen.Height(), picture.Height());
  if (w <= 0 || h <= 0) return;
  if (p == 0) return;  // the screen as it is
  if (p == 100) {
    for (std::int32_t y = 0; y < h; ++y) {
      std::memcpy(screen.Row(y), picture.Row(y), static_cast<std::size_t>(w) * 3);
    }
    return;
  }
  const std::uint16_t keep = HundredthsFactor(100 - p);
  const std::uint16_t take = HundredthsFactor(p);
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
  // Per row: the row terms dy·sin θ and dy·cos θ and the run [x0, x1) of columns whose
  // source lies inside the picture.
  std::vector<double> dy_sins(static_cast<std::size_t>(H)), dy_coss(static_cast<std::size_t>(H));
  std::vector<std::int32_t> run_x0(static_cast<std::size_t>(H)),
      run_x1(static_cast<std::size_t>(H));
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
    const auto i = static_cast<std::size_t>(y);
    dy_sins[i] = dy_sin;
    dy_coss[i] = dy_cos;
    run_x0[i] = std::max(first_at_least(source_x, 0), first_at_least(source_y, 0));
    run_x1[i] = std::min(first_at_least(source_x, W), first_at_least(source_y, H));
  }
  const double* dc = dx_cos.data();
  const double* ds = dx_sin.data();
  const std::uint8_t* base = picture.Row(0);
  // Offsets into the picture fit in 32 bits for any picture below 2 GiB.
  const auto picture_bytes = picture.Stride() * std::int64_t{picture.Height()};
  if (picture_bytes >= (std::int64_t{1} << 31)) {
    for (std::int32_t y = 0; y < H; ++y) {
      const auto i = static_cast<std::size_t>(y);
      std::uint8_t* row = screen.Row(y);
      for (std::int32_t x = run_x0[i]; x < run_x1[i]; ++x) {
        const auto sx = static_cast<std::int32_t>(std::nearbyint(px + (dc[x] - dy_sins[i])));
        const auto sy = static_cast<std::int32_t>(std::nearbyint(py + (ds[x] + dy_coss[i])));
        std::memcpy(row + 3 * std::ptrdiff_t{x}, picture.Row(sy) + 3 * std::ptrdiff_t{sx}, 3);
      }
    }
    return;
  }
  const auto stride = static_cast<std::int32_t>(picture.Stride());
  // The frame is drawn in strips of kRotateStrip columns, each strip down all its rows: the
  // source pixels of a strip's row lie on a short turned segment next to those of the row
  // above, so they are mostly still in the nearest cache, where a whole row's turned line
  // across the picture would have left it.
  std::array<std::int32_t, kRotateStrip> offsets;
  for (std::int32_t strip = 0; strip < W; strip += kRotateStrip) {
    const std::int32_t strip_end = std::min(W, strip + kRotateStrip);
    for (std::int32_t y = 0; y < H; ++y) {
      const auto i = static_cast<std::size_t>(y);
      const std::int32_t x0 = std::max(run_x0[i], strip), x1 = std::min(run_x1[i], strip_end);
      if (x0 >= x1) continue;
      // The source offsets first, in a loop of plain arithmetic the compiler runs on whole
      // vectors (the same double operations, so the same rounding), then the copies.
      const double dy_sin = dy_sins[i], dy_cos = dy_coss[i];
      std::int32_t* off = offsets.data();
      for (std::int32_t x = x0; x < x1; ++x) {
        const auto sx = static_cast<std::int32_t>(std::nearbyint(px + (dc[x] - dy_sin)));
        const auto sy = static_cast<std::int32_t>(std::nearbyint(py + (ds[x] + dy_cos)));
        off[x - x0] = sy * stride + 3 * sx;
      }
      std::uint8_t* row = screen.Row(y);
      std::int32_t x = x0;
      // Four bytes at a time but for the run's last pixel: each store's fourth byte is the
      // next pixel's first, written again by it. Offsets grow with x, so of the wide reads
      // the one before the last pixel reaches furthest; it must stay inside the buffer.
      if (x1 - x0 >= 2 && off[x1 - 2 - x0] + 4 <= picture_bytes) {
        for (; x < x1 - 1; ++x) {
          std::uint32_t v;
          std::memcpy(&v, base + off[x - x0], 4);
          std::memcpy(row + 3 * std::ptrdiff_t{x}, &v, 4);
        }
      }
      for (; x < x1; ++x) std::memcpy(row + 3 * std::ptrdiff_t{x}, base + off[x - x0], 3);
    }
  }
}

namespace {

// Where a pivot style turns the picture: the corner just outside the frame on each axis.
struct PivotRow {
  bool right;   // the pivot at x = W, else x = -1
  bool bottom;  // the pivot at y = H, else y = -1
};
constexpr std::array<PivotRow, 4> kPivots = {{
    {.right = false, .bottom = false},
    {.right = false, .bottom = true},
    {.right = true, .bottom = false},
    {.right = true, .bottom = true},
}};

}  // namespace

void DrawFadeStyle(const EffectArgs& args, FrameOut&) {
  if (args.variant != 0)
    throw std::out_of_range("not a member of the family: " + std::to_string(args.variant));
  BlendBitmaps(args.screen.Image(), args.picture, args.progress);
}

void DrawPivotStyle(const EffectArgs& args, FrameOut&) {
  const PivotRow& row = FamilyMember(kPivots, args.variant);
  RotateBitmap(args.screen.Image(), args.picture, args.progress, row.right ? args.W : -1,
               row.bottom ? args.H : -1);
}

}  // namespace velora::transitions
