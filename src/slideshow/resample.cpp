#include "slideshow/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velora::slideshow {

namespace {

using transitions::BitmapView;
using transitions::ConstBitmapView;

// Weights are fixed-point with kWeightBits fractional bits and add up to exactly
// 1 << kWeightBits for every destination pixel, so a constant picture stays constant
// and equal source rows give equal results. The horizontal pass keeps kMidBits
// fractional bits of its result; both passes fit in 32 bits:
// 255 << kMidBits times 1 << kWeightBits is below 2^31.
constexpr int kWeightBits = 14;
constexpr int kMidBits = 8;
constexpr std::int32_t kOne = 1 << kWeightBits;

// The source taps of every destination position of one axis: position i reads the
// sources first[i] .. first[i] + count[i] - 1 with the weights weights[offset[i] ...].
struct AxisTaps {
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> count;
  std::vector<std::int32_t> offset;
  std::vector<std::int32_t> weights;
  std::int32_t max_count = 0;
};

// Shrinking: destination position i covers the source interval [i * m / n, (i + 1) * m / n)
// and takes every source pixel by the length of its overlap with that interval. In units
// of 1 / n of a source pixel the interval is [i * m, (i + 1) * m) and source pixel j is
// [j * n, (j + 1) * n), so the overlaps are whole numbers that add up to m; they become
// fixed-point weights by rounding their running sums, which keeps the total exact.
// Enlarging: bilinear between the two source pixels around the centre of the destination
// pixel, (i + 0.5) * m / n - 0.5, clamped to the outer pixel centres.
AxisTaps BuildTaps(std::int32_t n, std::int32_t m) {
  AxisTaps t;
  t.first.resize(n);
  t.count.resize(n);
  t.offset.resize(n);
  t.weights.reserve(n <= m ? static_cast<std::size_t>(m) + n : 2 * static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    t.offset[i] = static_cast<std::int32_t>(t.weights.size());
    if (n <= m) {
      const std::int64_t a = std::int64_t{i} * m, b = a + m;
      const auto j0 = static_cast<std::int32_t>(a / n);
      const auto j1 = static_cast<std::int32_t>((b - 1) / n);
      t.first[i] = j0;
      t.count[i] = j1 - j0 + 1;
      std::int64_t covered = 0, given = 0;
      for (std::int32_t j = j0; j <= j1; ++j) {
        covered += std::min(b, std::int64_t{j + 1} * n) - std::max(a, std::int64_t{j} * n);
        const std::int64_t upto = (covered * kOne + m / 2) / m;
        t.weights.push_back(static_cast<std::int32_t>(upto - given));
        given = upto;
      }
    } else {
      double s = (i + 0.5) * m / n - 0.5;
      s = std::clamp(s, 0.0, static_cast<double>(m - 1));
      const auto j0 = static_cast<std::int32_t>(s);
      const auto w1 = static_cast<std::int32_t>(std::lround((s - j0) * kOne));
      if (j0 >= m - 1 || w1 == 0) {
        t.first[i] = std::min(j0, m - 1);
        t.count[i] = 1;
        t.weights.push_back(kOne);
      } else {
        t.first[i] = j0;
        t.count[i] = 2;
        t.weights.push_back(kOne - w1);
        t.weights.push_back(w1);
      }
    }
    t.max_count = std::max(t.max_count, t.count[i]);
  }
  return t;
}

// One source row scaled horizontally: 3 values per destination pixel with kMidBits
// fractional bits.
void ResampleRow(const std::uint8_t* src, const AxisTaps& tx, std::int32_t width,
                 std::int32_t* out) {
  constexpr int shift = kWeightBits - kMidBits;
  constexpr std::int32_t half = 1 << (shift - 1);
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = src + 3 * static_cast<std::ptrdiff_t>(tx.first[x]);
    const std::int32_t* w = tx.weights.data() + tx.offset[x];
    std::int32_t b = 0, g = 0, r = 0;
    for (std::int32_t k = 0; k < tx.count[x]; ++k, s += 3) {
      b += w[k] * s[0];
      g += w[k] * s[1];
      r += w[k] * s[2];
    }
    out[3 * x] = (b + half) >> shift;
    out[3 * x + 1] = (g + half) >> shift;
    out[3 * x + 2] = (r + half) >> shift;
  }
}

std::uint8_t ToByte(std::int32_t v) {
  constexpr int shift = kWeightBits + kMidBits;
  const std::int32_t r = (v + (1 << (shift - 1))) >> shift;
  return static_cast<std::uint8_t>(std::clamp(r, 0, 255));
}

}  // namespace

void ResampleInto(BitmapView dst, ConstBitmapView src) {
  if (dst.Empty() || src.Empty()) return;
  const AxisTaps tx = BuildTaps(dst.width, src.width);
  const AxisTaps ty = BuildTaps(dst.height, src.height);

  // The horizontally scaled source rows that the current destination row needs live in a
  // ring; the windows of consecutive destination rows move forward only, so every source
  // row is scaled once.
  const std::size_t row_values = 3 * static_cast<std::size_t>(dst.width);
  const std::int32_t ring = ty.max_count;
  std::vector<std::int32_t> rows(row_values * ring);
  std::vector<std::int32_t> acc(row_values);
  std::int32_t next_row = 0;  // the first source row not yet scaled
  auto slot = [&](std::int32_t sy) { return rows.data() + row_values * (sy % ring); };

  for (std::int32_t y = 0; y < dst.height; ++y) {
    const std::int32_t first = ty.first[y], count = ty.count[y];
    next_row = std::max(next_row, first);
    for (; next_row < first + count; ++next_row) {
      ResampleRow(src.Row(next_row), tx, dst.width, slot(next_row));
    }
    const std::int32_t* w = ty.weights.data() + ty.offset[y];
    const std::int32_t* r0 = slot(first);
    for (std::size_t i = 0; i < row_values; ++i) acc[i] = w[0] * r0[i];
    for (std::int32_t k = 1; k < count; ++k) {
      const std::int32_t* rk = slot(first + k);
      const std::int32_t wk = w[k];
      for (std::size_t i = 0; i < row_values; ++i) acc[i] += wk * rk[i];
    }
    std::uint8_t* d = dst.Row(y);
    for (std::size_t i = 0; i < row_values; ++i) d[i] = ToByte(acc[i]);
  }
}

}  // namespace velora::slideshow
