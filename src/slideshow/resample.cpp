// The picture scaler: separable area-average and bilinear filters, fed row by row.
#include "slideshow/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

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

// The horizontal taps again with the same number for every destination pixel (the
// largest), so the row loop has a fixed shape the compiler can unroll: the window is
// moved left where it would pass the source's right edge, and the missing taps weigh 0.
struct FixedTaps {
  std::int32_t count = 0;
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> weights;  // count per destination pixel
};

FixedTaps MakeFixed(const AxisTaps& t, std::int32_t m) {
  FixedTaps f;
  f.count = t.max_count;
  const std::size_t n = t.first.size();
  f.first.resize(n);
  f.weights.assign(n * static_cast<std::size_t>(f.count), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t start = std::min(t.first[i], m - f.count);
    f.first[i] = start;
    for (std::int32_t k = 0; k < t.count[i]; ++k) {
      f.weights[i * f.count + (t.first[i] - start) + k] = t.weights[t.offset[i] + k];
    }
  }
  return f;
}

// Destination pixels from..width - 1 of one row.
template <int K>
void ResampleRowFixed(const std::uint8_t* src, const FixedTaps& f, std::int32_t from,
                      std::int32_t width, std::int32_t* out) {
  constexpr int shift = kWeightBits - kMidBits;
  constexpr std::int32_t half = 1 << (shift - 1);
  const std::int32_t* first = f.first.data();
  const std::int32_t* w = f.weights.data() + static_cast<std::ptrdiff_t>(from) * K;
  out += 3 * static_cast<std::ptrdiff_t>(from);
  for (std::int32_t x = from; x < width; ++x, w += K, out += 3) {
    const std::uint8_t* s = src + 3 * static_cast<std::ptrdiff_t>(first[x]);
    std::int32_t b = 0, g = 0, r = 0;
    for (int k = 0; k < K; ++k) {
      b += w[k] * s[3 * k];
      g += w[k] * s[3 * k + 1];
      r += w[k] * s[3 * k + 2];
    }
    out[0] = (b + half) >> shift;
    out[1] = (g + half) >> shift;
    out[2] = (r + half) >> shift;
  }
}

std::uint8_t ToByte(std::int32_t v) {
  constexpr int shift = kWeightBits + kMidBits;
  const std::int32_t r = (v + (1 << (shift - 1))) >> shift;
  return static_cast<std::uint8_t>(std::clamp(r, 0, 255));
}

}  // namespace

// The fixed horizontal taps (at most four) as 16-bit weights, four per destination pixel,
// for the vector row scaler, and how many leading destination pixels it may take: those
// whose 16-byte load from the first tap stays inside the source row.
struct PairTaps {
  std::vector<std::int16_t> weights;
  std::int32_t vector_count = 0;
};

PairTaps MakePairs(const FixedTaps& f, std::int32_t m) {
  PairTaps p;
  const std::size_t n = f.first.size();
  p.weights.assign(4 * n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::int32_t k = 0; k < f.count; ++k) {
      p.weights[4 * i + k] = static_cast<std::int16_t>(f.weights[i * f.count + k]);
    }
    if (3 * std::int64_t{f.first[i]} + 16 <= 3 * std::int64_t{m}) {
      p.vector_count = static_cast<std::int32_t>(i + 1);
    }
  }
  return p;
}

#if defined(__SSSE3__)
// Four taps of three channels per destination pixel with two multiply-add instructions:
// the 12 source bytes are spread into pairs (blue 0, blue 1), (green 0, green 1), ... of
// 16-bit lanes, multiplied by the matching weight pairs and summed pairwise into 32 bits,
// which is the scalar loop's arithmetic exactly. Writes four values per pixel.
void ResampleRowPairs(const std::uint8_t* src, const FixedTaps& f, const PairTaps& p,
                      std::int32_t* out) {
  constexpr int shift = kWeightBits - kMidBits;
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  const __m128i low_taps = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i high_taps =
      _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const __m128i low_weights = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, -1, -1, -1, -1);
  const __m128i high_weights = _mm_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, -1, -1, -1, -1);
  const std::int32_t* first = f.first.data();
  const std::int16_t* w = p.weights.data();
  for (std::int32_t x = 0; x < p.vector_count; ++x, w += 4, out += 3) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * std::ptrdiff_t{first[x]}));
    const __m128i weights = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
    const __m128i a =
        _mm_madd_epi16(_mm_shuffle_epi8(bytes, low_taps), _mm_shuffle_epi8(weights, low_weights));
    const __m128i b =
        _mm_madd_epi16(_mm_shuffle_epi8(bytes, high_taps), _mm_shuffle_epi8(weights, high_weights));
    const __m128i sum = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), half), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
  }
}
#endif

struct Resampler::Plan {
  AxisTaps tx;
  AxisTaps ty;
  FixedTaps fixed_x;  // tx with a fixed count, when that count is small
  PairTaps pairs_x;   // the same for the vector row scaler
};

namespace {

// Scales one source row horizontally into `out`.
void ScaleRow(const Resampler::Plan& plan, const std::uint8_t* src, std::int32_t width,
              std::int32_t* out);

}  // namespace

Resampler::Resampler(BitmapView dst, std::int32_t src_width, std::int32_t src_height)
    : dst_(dst), src_height_(src_height) {
  if (dst.Empty() || src_width <= 0 || src_height <= 0) {
    next_dst_ = dst.Empty() ? 0 : dst.height;  // nothing to do
    return;
  }
  plan_ = std::make_unique<Plan>();
  plan_->tx = BuildTaps(dst.width, src_width);
  plan_->ty = BuildTaps(dst.height, src_height);
  if (plan_->tx.max_count <= 4) {
    plan_->fixed_x = MakeFixed(plan_->tx, src_width);
    plan_->pairs_x = MakePairs(plan_->fixed_x, src_width);
  }
  row_values_ = 3 * static_cast<std::size_t>(dst.width);
  // Each ring row has room for one more pixel: the vector row scaler stores four values
  // per pixel, the fourth overwritten by the next pixel.
  ring_stride_ = row_values_ + 4;
  ring_.resize(ring_stride_ * static_cast<std::size_t>(plan_->ty.max_count));
  acc_.resize(row_values_);
}

Resampler::~Resampler() = default;

bool Resampler::Done() const {
  return next_dst_ >= dst_.height;
}

// The horizontally scaled source rows that the next destination rows need live in a
// ring; the windows of consecutive destination rows move forward only, so every source
// row is scaled once, and a destination row is made as soon as its last source row is in.
void Resampler::PushRow(const std::uint8_t* row) {
  if (Done() || next_src_ >= src_height_) {
    ++next_src_;
    return;
  }
  const AxisTaps& ty = plan_->ty;
  const std::int32_t ring = ty.max_count;
  auto slot = [&](std::int32_t sy) { return ring_.data() + ring_stride_ * (sy % ring); };
  const std::int32_t sy = next_src_++;
  // Rows before the next destination row's window are not needed.
  if (sy >= ty.first[next_dst_]) ScaleRow(*plan_, row, dst_.width, slot(sy));
  while (next_dst_ < dst_.height && ty.first[next_dst_] + ty.count[next_dst_] - 1 <= sy) {
    const std::int32_t y = next_dst_++;
    const std::int32_t first = ty.first[y], count = ty.count[y];
    const std::int32_t* w = ty.weights.data() + ty.offset[y];
    std::uint8_t* d = dst_.Row(y);
    const std::int32_t* r0 = slot(first);
    const std::size_t n = row_values_;
    // One, two or three rows (every shrink by less than half, every enlargement) are
    // combined in one pass; more go through the accumulator.
    if (count == 1) {
      for (std::size_t i = 0; i < n; ++i) d[i] = ToByte(w[0] * r0[i]);
      continue;
    }
    const std::int32_t* r1 = slot(first + 1);
    if (count == 2) {
      for (std::size_t i = 0; i < n; ++i) d[i] = ToByte(w[0] * r0[i] + w[1] * r1[i]);
      continue;
    }
    const std::int32_t* r2 = slot(first + 2);
    if (count == 3) {
      for (std::size_t i = 0; i < n; ++i) {
        d[i] = ToByte(w[0] * r0[i] + w[1] * r1[i] + w[2] * r2[i]);
      }
      continue;
    }
    std::int32_t* acc = acc_.data();
    for (std::size_t i = 0; i < n; ++i) acc[i] = w[0] * r0[i];
    for (std::int32_t k = 1; k < count; ++k) {
      const std::int32_t* rk = slot(first + k);
      const std::int32_t wk = w[k];
      for (std::size_t i = 0; i < n; ++i) acc[i] += wk * rk[i];
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = ToByte(acc[i]);
  }
}

namespace {

void ScaleRow(const Resampler::Plan& plan, const std::uint8_t* src, std::int32_t width,
              std::int32_t* out) {
  std::int32_t from = 0;
#if defined(__SSSE3__)
  if (plan.fixed_x.count >= 2 && plan.fixed_x.count <= 4) {
    ResampleRowPairs(src, plan.fixed_x, plan.pairs_x, out);
    from = plan.pairs_x.vector_count;
  }
#endif
  switch (plan.fixed_x.count) {
    case 1:
      return ResampleRowFixed<1>(src, plan.fixed_x, from, width, out);
    case 2:
      return ResampleRowFixed<2>(src, plan.fixed_x, from, width, out);
    case 3:
      return ResampleRowFixed<3>(src, plan.fixed_x, from, width, out);
    case 4:
      return ResampleRowFixed<4>(src, plan.fixed_x, from, width, out);
    default:
      return ResampleRow(src, plan.tx, width, out);
  }
}

}  // namespace

void ResampleInto(BitmapView dst, ConstBitmapView src) {
  if (dst.Empty() || src.Empty()) return;
  Resampler r(dst, src.width, src.height);
  for (std::int32_t y = 0; y < src.height && !r.Done(); ++y) r.PushRow(src.Row(y));
}

}  // namespace velora::slideshow
