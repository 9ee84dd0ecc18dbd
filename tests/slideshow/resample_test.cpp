// Tests of the picture scaler against reference filters.
#include "slideshow/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velora::slideshow {
namespace {

using transitions::Bitmap;
using transitions::BitmapView;

// The standard fixes the sequence of mt19937, so a seed gives the same pixels on every platform
// and a failure can be repeated.
Bitmap RandomBitmap(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < 3 * w; ++x) b.Row(y)[x] = static_cast<std::uint8_t>(rng() & 0xFF);
  }
  return b;
}

// The area average computed from its definition: every destination pixel is the mean of
// the source area under it, weighted by the exact overlap of each source pixel.
double AreaReference(const Bitmap& src, std::int32_t dw, std::int32_t dh, std::int32_t x,
                     std::int32_t y, int channel) {
  // The stretch of source under the destination pixel, in source pixels. Shrinking 7 to 3, pixel 1
  // covers 2.333 to 4.667: two thirds of source pixels 2 and 4 and the whole of 3. The conversion
  // to double comes first, so no fraction is lost to integer division.
  const double sx0 = double(x) * src.Width() / dw, sx1 = double(x + 1) * src.Width() / dw;
  const double sy0 = double(y) * src.Height() / dh, sy1 = double(y + 1) * src.Height() / dh;
  double sum = 0, area = 0;
  for (std::int32_t j = 0; j < src.Height(); ++j) {
    // The length shared by source row j, which spans j to j + 1, and the stretch wanted; zero or
    // negative means that they do not meet.
    const double oy = std::min<double>(sy1, j + 1) - std::max<double>(sy0, j);
    if (oy <= 0) continue;
    for (std::int32_t i = 0; i < src.Width(); ++i) {
      const double ox = std::min<double>(sx1, i + 1) - std::max<double>(sx0, i);
      if (ox <= 0) continue;
      sum += ox * oy * src.Row(j)[3 * i + channel];
      area += ox * oy;
    }
  }
  return sum / area;
}

TEST(ResampleTest, HalvingAveragesEachTwoByTwoBlock) {
  const Bitmap src = RandomBitmap(64, 48, 1);
  Bitmap dst(32, 24);
  ResampleInto(dst.View(), src.View());
  for (std::int32_t y = 0; y < 24; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Two source pixels are 6 bytes, so 6 * x is the left pixel of the block and 3 more the
        // right one.
        const int sum = src.Row(2 * y)[6 * x + c] + src.Row(2 * y)[6 * x + 3 + c] +
                        src.Row(2 * y + 1)[6 * x + c] + src.Row(2 * y + 1)[6 * x + 3 + c];
        // Adding 2 rounds to the nearest value with halves going up: a sum of 10 is 2.5 and must
        // give 3. The match is exact here, with no tolerance as in the tests for other ratios.
        ASSERT_EQ(dst.Row(y)[3 * x + c], (sum + 2) / 4) << x << "," << y << " channel " << c;
      }
    }
  }
}

// Source and destination sizes. EnlargingMatchesBilinearInterpolation uses the type as well, with
// the destination being the larger one.
struct ShrinkCase {
  std::int32_t sw, sh, dw, dh;
};

class ResampleShrinkTest : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ResampleShrinkTest, MatchesTheExactAreaAverage) {
  const ShrinkCase& k = GetParam();
  const Bitmap src = RandomBitmap(k.sw, k.sh, 7);
  Bitmap dst(k.dw, k.dh);
  ResampleInto(dst.View(), src.View());
  for (std::int32_t y = 0; y < k.dh; ++y) {
    for (std::int32_t x = 0; x < k.dw; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double want = AreaReference(src, k.dw, k.dh, x, y, c);
        // Rounding to a whole byte alone may be off by 0.5; the other 0.02 is all that is left for
        // imprecise weights.
        ASSERT_NEAR(dst.Row(y)[3 * x + c], want, 0.52) << x << "," << y;
      }
    }
  }
}

TEST_P(ResampleShrinkTest, RowByRowFromOneReusedBufferMatchesTooAndIgnoresExtraRows) {
  // The way a decoder feeds it: every row from the same scratch buffer, overwritten as
  // soon as it is pushed, and the decoder may go on past the last row.
  const ShrinkCase& k = GetParam();
  const Bitmap src = RandomBitmap(k.sw, k.sh, 7);
  Bitmap dst(k.dw, k.dh);
  dst.Fill(MakeColor(1, 2, 3));
  std::vector<std::uint8_t> scratch(3 * static_cast<std::size_t>(k.sw));
  // The source size is given up front because rows then arrive one at a time without a number. The
  // resampler writes through the view, so dst must outlive it.
  Resampler r(dst.View(), k.sw, k.sh);
  for (std::int32_t y = 0; y < k.sh + 3; ++y) {
    // Asked before row y is pushed, so the resampler may not report that it is done while two or
    // more source rows are still to come.
    EXPECT_FALSE(r.Done() && y < k.sh - 1) << "done before the last rows, at " << y;
    if (y < k.sh) {
      std::copy_n(src.Row(y), scratch.size(), scratch.begin());
    } else {
      // Black rows past the end would darken the last destination row if they were still counted
      // in.
      std::fill(scratch.begin(), scratch.end(), std::uint8_t{0});
    }
    r.PushRow(scratch.data());
    // A resampler that kept the pointer instead of using the row at once would now read 0xEE and
    // miss the reference.
    std::fill(scratch.begin(), scratch.end(), std::uint8_t{0xEE});
  }
  EXPECT_TRUE(r.Done());
  for (std::int32_t y = 0; y < k.dh; ++y) {
    for (std::int32_t x = 0; x < k.dw; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double want = AreaReference(src, k.dw, k.dh, x, y, c);
        ASSERT_NEAR(dst.Row(y)[3 * x + c], want, 0.52) << x << "," << y;
      }
    }
  }
}

// Each size runs through both tests above. 40x9 to 13x9 and 9x40 to 9x11 shrink one axis only, and
// 33x17 to 1x1 averages the whole picture into one pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, ResampleShrinkTest,
                         // Wide rows take the vector path for all but their last pixels.
                         ::testing::Values(ShrinkCase{7, 5, 3, 2}, ShrinkCase{10, 10, 3, 3},
                                           ShrinkCase{301, 4, 97, 3}, ShrinkCase{250, 5, 180, 4},
                                           ShrinkCase{64, 3, 17, 2}, ShrinkCase{33, 17, 1, 1},
                                           ShrinkCase{40, 9, 13, 9}, ShrinkCase{9, 40, 9, 11},
                                           ShrinkCase{100, 3, 7, 1}));

struct SizeCase {
  std::int32_t sw, sh, dw, dh;
};

class ResampleConstantTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResampleConstantTest, AConstantPictureStaysConstant) {
  const SizeCase& k = GetParam();
  Bitmap src(k.sw, k.sh);
  // Weights that do not add up to exactly one would shift these values, and 255 leaves no room for
  // a sum that comes out too high.
  src.Fill(MakeColor(201, 7, 255));
  Bitmap dst(k.dw, k.dh);
  dst.Fill(0);
  ResampleInto(dst.View(), src.View());
  for (std::int32_t y = 0; y < k.dh; ++y) {
    for (std::int32_t x = 0; x < k.dw; ++x) {
      ASSERT_EQ(dst.PixelColor(x, y), MakeColor(201, 7, 255)) << x << "," << y;
    }
  }
}

// The sizes cover shrinking, enlarging and copying, and with 10x300 to 300x10 and 301x7 to 3x700
// also one axis growing while the other shrinks.
INSTANTIATE_TEST_SUITE_P(Sizes, ResampleConstantTest,
                         ::testing::Values(SizeCase{1, 1, 17, 9}, SizeCase{17, 9, 1, 1},
                                           SizeCase{3, 3, 3, 3}, SizeCase{640, 480, 97, 61},
                                           SizeCase{97, 61, 640, 480}, SizeCase{10, 300, 300, 10},
                                           SizeCase{301, 7, 3, 700}));

TEST(ResampleTest, EnlargingTwoPixelsInterpolatesBetweenTheirCentres) {
  // The centres of four destination pixels over two source pixels lie at -0.25, 0.25,
  // 0.75 and 1.25 source pixels; the outer ones clamp to the end pixels.
  Bitmap src(2, 1);
  src.Row(0)[0] = 0;
  src.Row(0)[3] = 255;
  src.Row(0)[1] = src.Row(0)[2] = src.Row(0)[4] = src.Row(0)[5] = 100;
  Bitmap dst(4, 1);
  ResampleInto(dst.View(), src.View());
  EXPECT_EQ(dst.Row(0)[0], 0);
  // A quarter of the way from 0 to 255 is 63.75, rounded to 64; three quarters is 191.25, rounded
  // to 191.
  EXPECT_EQ(dst.Row(0)[3], 64);
  EXPECT_EQ(dst.Row(0)[6], 191);
  EXPECT_EQ(dst.Row(0)[9], 255);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Row(0)[3 * x + 1], 100);
}

// Bilinear interpolation from its definition: the destination pixel's centre mapped into
// the source, clamped to the outer pixel centres, weighted by distance on each axis.
double BilinearReference(const Bitmap& src, std::int32_t dw, std::int32_t dh, std::int32_t x,
                         std::int32_t y, int channel) {
  // For destination index i of n over m source pixels, sets j0 to the source pixel at or before
  // the mapped centre and f to the distance past it. With n = 4, m = 2 and i = 1 the centre is 1.5
  // * 2 / 4 - 0.5 = 0.25, so j0 is 0 and f is 0.25.
  auto axis = [](std::int32_t i, std::int32_t n, std::int32_t m, std::int32_t& j0, double& f) {
    const double s = std::clamp((i + 0.5) * m / n - 0.5, 0.0, double(m - 1));
    j0 = std::min(static_cast<std::int32_t>(s), m - 1);
    f = s - j0;
  };
  std::int32_t x0, y0;
  double fx, fy;
  axis(x, dw, src.Width(), x0, fx);
  axis(y, dh, src.Height(), y0, fy);
  // On the last pixel the fraction is 0, so the second neighbour has no weight, but it is still
  // read and must stay inside the picture.
  const std::int32_t x1 = std::min(x0 + 1, src.Width() - 1);
  const std::int32_t y1 = std::min(y0 + 1, src.Height() - 1);
  auto at = [&](std::int32_t i, std::int32_t j) { return double(src.Row(j)[3 * i + channel]); };
  return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
         fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

TEST(ResampleTest, EnlargingMatchesBilinearInterpolation) {
  // Wide enough for the vector row path, narrow sources to the last pixel.
  for (const ShrinkCase k :
       {ShrinkCase{40, 3, 133, 7}, ShrinkCase{7, 2, 300, 5}, ShrinkCase{100, 9, 101, 10}}) {
    const Bitmap src = RandomBitmap(k.sw, k.sh, 11);
    Bitmap dst(k.dw, k.dh);
    ResampleInto(dst.View(), src.View());
    for (std::int32_t y = 0; y < k.dh; ++y) {
      for (std::int32_t x = 0; x < k.dw; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double want = BilinearReference(src, k.dw, k.dh, x, y, c);
          // Half a step is rounding; the remaining 0.1 allows for weights of limited precision,
          // more than the shrinking tests grant.
          ASSERT_NEAR(dst.Row(y)[3 * x + c], want, 0.6)
              << k.sw << "->" << k.dw << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ResampleTest, EnlargingAGradientIsMonotonicOnBothAxes) {
  Bitmap src(16, 12);
  for (std::int32_t y = 0; y < 12; ++y) {
    for (std::int32_t x = 0; x < 16; ++x) {
      std::uint8_t* p = src.Row(y) + 3 * x;
      // The factors keep the largest values at 255, 253 and 234. A channel that wrapped around
      // would fall in the source itself and break the comparisons below.
      p[0] = static_cast<std::uint8_t>(x * 17);
      p[1] = static_cast<std::uint8_t>(y * 23);
      p[2] = static_cast<std::uint8_t>((x + y) * 9);
    }
  }
  Bitmap dst(103, 77);
  ResampleInto(dst.View(), src.View());
  for (std::int32_t y = 0; y < 77; ++y) {
    for (std::int32_t x = 0; x < 103; ++x) {
      const std::uint8_t* p = dst.Row(y) + 3 * x;
      if (x > 0) {
        // p[-3] is channel 0 of the pixel to the left, and p[-1] is its channel 2.
        ASSERT_GE(p[0], p[-3]);
        ASSERT_GE(p[2], p[-1]);
        ASSERT_EQ(p[1], dst.Row(y)[1]);  // constant along a row
      }
      if (y > 0) {
        ASSERT_GE(p[1], dst.Row(y - 1)[3 * x + 1]);
        // Compared with the top row and not the one before, so a slow drift down the column is
        // caught too.
        ASSERT_EQ(p[0], dst.Row(0)[3 * x]);  // constant along a column
      }
    }
  }
  EXPECT_EQ(dst.Row(0)[0], 0);
  // The centres of the outer pixels clamp to the end pixels of the source, so the extremes come
  // through unblended: 15 * 17 = 255 here and 11 * 23 = 253 in the last row.
  EXPECT_EQ(dst.Row(0)[3 * 102], 255);
  EXPECT_EQ(dst.Row(76)[1], 253);
}

TEST(ResampleTest, EqualSizesCopyExactly) {
  const Bitmap src = RandomBitmap(13, 7, 3);
  Bitmap dst(13, 7);
  ResampleInto(dst.View(), src.View());
  for (std::int32_t y = 0; y < 7; ++y) {
    for (std::int32_t x = 0; x < 13; ++x) ASSERT_EQ(dst.PixelColor(x, y), src.PixelColor(x, y));
  }
}

TEST(ResampleTest, WritesOnlyInsideTheDestinationView) {
  // A view into the middle of a larger bitmap: its stride is the bitmap's, and the pixels
  // around it must stay as they were.
  Bitmap canvas(20, 10);
  canvas.Fill(MakeColor(1, 2, 3));
  Bitmap src(5, 5);
  src.Fill(MakeColor(200, 100, 50));
  BitmapView inner = canvas.View();
  // The view now starts at column 4 of row 2. Only the start and the size are replaced, so
  // stepping from row to row still follows the canvas.
  inner.data = canvas.Row(2) + 3 * 4;
  inner.width = 11;
  inner.height = 6;
  ResampleInto(inner, src.View());
  for (std::int32_t y = 0; y < 10; ++y) {
    for (std::int32_t x = 0; x < 20; ++x) {
      // The 11 x 6 view covers columns 4 to 14 and rows 2 to 7, so a write one pixel too far on
      // any side meets the old colour and fails.
      const bool in = x >= 4 && x < 15 && y >= 2 && y < 8;
      ASSERT_EQ(canvas.PixelColor(x, y), in ? MakeColor(200, 100, 50) : MakeColor(1, 2, 3))
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace velora::slideshow
