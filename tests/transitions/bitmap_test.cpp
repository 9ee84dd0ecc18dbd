// Tests of the bitmap, its views and the plain drawing helpers.
#include "transitions/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "transitions/rect.h"

namespace velora::transitions {
namespace {

// Rows are 3 bytes per pixel rounded up to four bytes.
TEST(Bitmap, StrideTable) {
  // The last two widths sit on either side of a boundary: 1919 * 3 = 5757 rounds up to 5760, and
  // 1921 * 3 = 5763 to 5764. Zero and negative widths give stride 0, both from the static function
  // and from a constructed bitmap.
  const std::pair<std::int32_t, std::ptrdiff_t> cases[] = {
      {0, 0},  {-5, 0}, {1, 4},      {2, 8},       {3, 12},
      {4, 12}, {5, 16}, {639, 1920}, {1919, 5760}, {1921, 5764}};
  for (const auto& [width, stride] : cases) {
    EXPECT_EQ(Bitmap::StrideFor(width), stride) << width;
    Bitmap b(width, 2);
    EXPECT_EQ(b.Stride(), stride) << width;
  }
}

TEST(Bitmap, NewBitmapIsBlackAndPaddingZero) {
  Bitmap b(5, 3);
  ASSERT_EQ(b.Stride(), 16);
  for (std::int32_t y = 0; y < 3; ++y) {
    // Five pixels take 15 bytes, so running to 16 also checks the padding byte.
    for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(b.Row(y)[i], 0) << y << "," << i;
  }
}

TEST(Bitmap, FillStoresBlueGreenRedAndKeepsPadding) {
  Bitmap b(5, 3);
  b.Fill(0x00112233);  // blue 0x11, green 0x22, red 0x33
  for (std::int32_t y = 0; y < 3; ++y) {
    const std::uint8_t* row = b.Row(y);
    for (std::int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(row[3 * x], 0x11);
      EXPECT_EQ(row[3 * x + 1], 0x22);
      EXPECT_EQ(row[3 * x + 2], 0x33);
    }
    EXPECT_EQ(row[15], 0);  // padding
    EXPECT_EQ(b.PixelColor(4, y), 0x00112233u);
  }
  // Red is the low byte of a colour but the third byte in memory, so 0xff lands at offset 2.
  b.Fill(0xff0000ff);  // the high byte is ignored
  EXPECT_EQ(b.PixelColor(0, 0), 0x000000ffu);
  EXPECT_EQ(b.Row(0)[2], 0xff);
  EXPECT_EQ(b.Row(0)[0], 0x00);
}

TEST(Bitmap, ResizeReusesALargeEnoughBuffer) {
  Bitmap b(1920, 1080);
  // The saved pointer is only compared, never read through, so the test stays valid even if a
  // resize reallocates.
  const std::uint8_t* data = b.Data();
  const std::size_t capacity = b.Capacity();
  b.Resize(640, 480);
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(b.Capacity(), capacity);
  EXPECT_EQ(b.Width(), 640);
  EXPECT_EQ(b.Stride(), 1920);
  b.Resize(1920, 1080);
  EXPECT_EQ(b.Data(), data);
  // This size needs 5764 * 1081 bytes, more than 5760 * 1080, so the pointer may change and only a
  // lower bound on the capacity is checked.
  b.Resize(1921, 1081);
  EXPECT_GE(b.Capacity(), static_cast<std::size_t>(5764) * 1081);
}

TEST(Bitmap, ResizeZeroesPaddingOfReusedRows) {
  Bitmap b(8, 4);  // stride 24, no padding
  // White makes every old byte nonzero. Byte 15 of the first row was the blue of pixel 5, so a
  // zero there later can only come from the resize.
  b.Fill(0x00ffffff);
  b.Resize(5, 4);  // stride 16, one padding byte per row, over old pixel bytes
  for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(b.Row(y)[15], 0) << y;
}

TEST(Bitmap, EmptySizes) {
  // One side of zero or less collapses both, so 5 x 0 reports width 0 as well.
  for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 3}}) {
    Bitmap b(w, h);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    b.Fill(0x00ffffff);  // nothing to do
    EXPECT_TRUE(b.View().Empty());
  }
}

TEST(Bitmap, CloneIsIndependentAndMoveEmptiesTheSource) {
  Bitmap a(3, 2);
  a.Fill(0x00010203);
  Bitmap c = a.Clone();
  // Refilling the source after cloning would show through in the clone if the two shared pixels.
  a.Fill(0x00ffffff);
  EXPECT_EQ(c.PixelColor(2, 1), 0x00010203u);
  EXPECT_NE(c.Data(), a.Data());
  Bitmap m = std::move(c);
  EXPECT_TRUE(c.Empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_EQ(c.Data(), nullptr);
  EXPECT_EQ(m.PixelColor(0, 0), 0x00010203u);
}

TEST(Bitmap, ViewsCarryTheStride) {
  Bitmap b(5, 3);
  const BitmapView v = b.View();
  EXPECT_EQ(v.stride, 16);
  EXPECT_EQ(v.Row(2), b.Data() + 32);
  EXPECT_EQ(v.Pixel(4, 2), b.Data() + 32 + 12);
  // A writable view converts to a read-only one and keeps its stride.
  const ConstBitmapView cv = v;
  EXPECT_EQ(cv.Row(1), b.Data() + 16);
}

TEST(Bitmap, TooLargeThrows) {
  if (sizeof(std::ptrdiff_t) == 4) {
    // Rows of 3 * 2^20 bytes times 2^20 rows make 3 * 2^40 bytes, beyond a 32-bit ptrdiff_t.
    EXPECT_THROW(Bitmap(1 << 20, 1 << 20), std::length_error);
  } else {
    SUCCEED() << "every 32-bit size is addressable here";
  }
}

TEST(RectHelpers, Basics) {
  const Rect r{10, 20, 4, 2};
  EXPECT_TRUE(r.Empty());
  EXPECT_EQ(r.Width(), -6);
  EXPECT_EQ(r.Normalized(), (Rect{4, 2, 10, 20}));
  EXPECT_EQ(Intersect({0, 0, 10, 10}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  // Right and bottom edges are exclusive, so rectangles that only touch at x = 10 share nothing,
  // and the result is the default rectangle.
  EXPECT_EQ(Intersect({0, 0, 10, 10}, {10, 0, 20, 10}), Rect{});
  // Inverted input is normalized before intersecting.
  EXPECT_EQ(Intersect({10, 10, 0, 0}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  // A rectangle of zero width adds nothing to the union, although its corners lie outside the
  // other one.
  EXPECT_EQ(BoundingUnion({0, 0, 2, 2}, {5, 5, 5, 9}), (Rect{0, 0, 2, 2}));
  EXPECT_EQ(BoundingUnion({0, 0, 2, 2}, {5, 5, 6, 9}), (Rect{0, 0, 6, 9}));
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Offset saturates each edge at the 32-bit limit instead of wrapping, so the rectangle gets 10
  // narrower here.
  EXPECT_EQ(Rect({0, 0, kMax, 1}).Offset(10, 0), (Rect{10, 0, kMax, 1}));
  // The width is 2^31 - 1 + 2^31 = 2^32 - 1, which needs a 64-bit result.
  const Rect wide{std::numeric_limits<std::int32_t>::min(), 0, kMax, 1};
  EXPECT_EQ(wide.Width(), 4294967295LL);
  EXPECT_TRUE(Rect({0, 0, 3, 3}).Contains(2, 2));
  EXPECT_FALSE(Rect({0, 0, 3, 3}).Contains(3, 2));
}

}  // namespace
}  // namespace velora::transitions
