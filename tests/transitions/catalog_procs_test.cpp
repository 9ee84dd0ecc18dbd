// The catalog procedures of styles 128 to 172, checked on pictures whose pixels encode
// their own coordinates, so that every frame pixel tells which picture and which place
// it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/catalog_pixels.h"
#include "transitions/catalog_procs.h"
#include "transitions/catalog_regions.h"
#include "transitions/effect_catalog.h"
#include "transitions/effect_frames.h"

namespace velora::transitions {
namespace {

constexpr std::uint8_t kOldTag = 0x40;
constexpr std::uint8_t kNewTag = 0x80;

// Blue and green hold the low bytes of x and y, red a tag and their high bits.
Bitmap Coded(std::int32_t w, std::int32_t h, std::uint8_t tag) {
  Bitmap b(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = b.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(tag | (x >> 8) | ((y >> 8) << 3));
    }
  }
  return b;
}

struct Source {
  std::uint8_t tag;
  std::int32_t x;
  std::int32_t y;
};
Source Decode(const Bitmap& b, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = b.Row(y) + 3 * x;
  return {static_cast<std::uint8_t>(p[2] & 0xC0), p[0] | ((p[2] & 7) << 8),
          p[1] | (((p[2] >> 3) & 7) << 8)};
}

Bitmap Noise(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t i = 0; i < 3 * w; ++i) b.Row(y)[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

Bitmap Uniform(std::int32_t w, std::int32_t h, TColor c) {
  Bitmap b(w, h);
  b.Fill(c);
  return b;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (std::int32_t y = 0; y < a.Height(); ++y) {
    for (std::int32_t i = 0; i < 3 * a.Width(); ++i) {
      if (a.Row(y)[i] != b.Row(y)[i]) return false;
    }
  }
  return true;
}

const TEffect& Row(TShowStyle style) {
  return EffectOf(style);
}

// An old image, a new picture and the screen the procedures draw on.
class Frame {
 public:
  Frame(std::int32_t w, std::int32_t h) : Frame(Coded(w, h, kOldTag), Coded(w, h, kNewTag)) {}
  Frame(Bitmap old_image, Bitmap picture)
      : old_(std::move(old_image)), picture_(std::move(picture)), screen_(old_.Clone()) {}

  std::int32_t W() const { return old_.Width(); }
  std::int32_t H() const { return old_.Height(); }
  const Bitmap& Old() const { return old_; }
  const Bitmap& Picture() const { return picture_; }
  Canvas& Screen() { return screen_; }
  const Bitmap& Shown() const { return screen_.Image(); }

  // Resets the screen to the old image and draws one frame of the style.
  const Bitmap& Compose(TShowStyle style, std::int32_t p, std::uint32_t seed) {
    const Rect whole{0, 0, W(), H()};
    CopyRect(screen_.View(), whole, old_.View(), whole);
    testing::DrawRow(style, screen_, picture_, p, 1, seed, state_);
    return screen_.Image();
  }

  bool IsNew(std::int32_t x, std::int32_t y) const {
    return Shown().PixelColor(x, y) == picture_.PixelColor(x, y);
  }
  bool IsOld(std::int32_t x, std::int32_t y) const {
    return Shown().PixelColor(x, y) == old_.PixelColor(x, y);
  }
  // Share of frame pixels that came from the new picture (by their tag).
  double NewShare() const {
    std::int64_t count = 0;
    for (std::int32_t y = 0; y < H(); ++y) {
      for (std::int32_t x = 0; x < W(); ++x) count += Decode(Shown(), x, y).tag == kNewTag;
    }
    return static_cast<double>(count) / (static_cast<double>(W()) * H());
  }
  bool AnyWithTag(std::uint8_t tag) const {
    for (std::int32_t y = 0; y < H(); ++y) {
      for (std::int32_t x = 0; x < W(); ++x) {
        if (Decode(Shown(), x, y).tag == tag) return true;
      }
    }
    return false;
  }
  // Every pixel shows the old image or the new picture at its own place.
  bool EveryPixelInPlace() const {
    for (std::int32_t y = 0; y < H(); ++y) {
      for (std::int32_t x = 0; x < W(); ++x) {
        if (!IsNew(x, y) && !IsOld(x, y)) return false;
      }
    }
    return true;
  }

 private:
  Bitmap old_;
  Bitmap picture_;
  Canvas screen_;
  TransitionState state_;  // one for the frame's transitions, as a control keeps one
};

// ---- The catalog rows ----

TEST(CatalogProcRows, NumberedWithProceduresAndStoredNames) {
  for (TShowStyle style = 128; style <= 172; ++style) {
    const TEffect& row = Row(style);
    EXPECT_EQ(row.number, style);
    EXPECT_EQ(row.repaint, Repaint::kWithPaint) << style;
    EXPECT_FALSE(row.name.empty());
  }
  // Names are kept as stored, misspellings included.
  EXPECT_EQ(Row(135).name, "Push and sqeeze down");
  EXPECT_EQ(Row(146).name, "Rectangles apear from left and disapear to right");
  EXPECT_EQ(Row(172).name, "Channel Mix");
  // One procedure per family, told apart by the variant.
  EXPECT_EQ(Row(129).draw, Row(134).draw);
  EXPECT_NE(Row(129).variant, Row(134).variant);
}

// ---- Region helpers ----

TEST(TComplexRegionTest, EmptyListGivesNoRegionAndResetBounds) {
  TComplexRegion list;
  EXPECT_FALSE(list.CreateRegion().has_value());
  EXPECT_EQ(list.Bounds().left, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(list.Bounds().top, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(list.Bounds().right, std::numeric_limits<std::int32_t>::min() + 1);
  EXPECT_EQ(list.Bounds().bottom, std::numeric_limits<std::int32_t>::min() + 1);
  EXPECT_EQ(list.Capacity(), 0u);
}

TEST(TComplexRegionTest, UnionOfRectanglesGrowingBy500) {
  TComplexRegion list;
  list.AddRect(10, 10, 20, 20);
  EXPECT_EQ(list.Capacity(), 500u);
  list.AddRect(15, 5, 30, 12);   // overlaps the first
  list.AddRect(40, 40, 40, 50);  // empty: no pixels, but it widens the bounding box
  EXPECT_EQ(list.Bounds(), (Rect{10, 5, 40, 50}));
  const std::optional<Region> r = list.CreateRegion();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, Region::FromRect({10, 10, 20, 20}) | Region::FromRect({15, 5, 30, 12}));
  for (int i = 0; i < 600; ++i) list.AddRect(i, 0, i + 1, 1);
  EXPECT_EQ(list.Count(), 603u);
  EXPECT_EQ(list.Capacity(), 1000u);
  list.Reset();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.CreateRegion().has_value());
}

TEST(PolygonHelpers, PolygonFromIntPairs) {
  const std::vector<std::int32_t> ints{0, 0, 10, 0, 10, 10, 0, 10, 99};  // odd last ignored
  EXPECT_EQ(CreatePolygonFromInts(ints), Region::FromRect({0, 0, 10, 10}));
}

TEST(PolygonHelpers, RotationIsClockwiseOnScreen) {
  std::vector<Point> pts{{110, 50}, {100, 40}};
  RotatePoints(pts, 100, 50, std::numbers::pi / 2);
  EXPECT_EQ(pts[0], (Point{100, 60}));  // right of the centre turns to below it
  EXPECT_EQ(pts[1], (Point{110, 50}));  // above turns to the right
  RotatePoints(pts, 100, 50, -std::numbers::pi / 2);
  EXPECT_EQ(pts[0], (Point{110, 50}));
}

TEST(PolygonHelpers, SectorStartsAtCentreThenTwelveOClock) {
  const double a0 = -std::numbers::pi / 2;
  const std::vector<Point> pts = SectorPoints(200, 150, 100, 4, a0 + std::numbers::pi * 2, a0);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[0], (Point{200, 150}));
  EXPECT_EQ(pts[1], (Point{200, 50}));   // twelve o'clock
  EXPECT_EQ(pts[2], (Point{300, 150}));  // a quarter turn clockwise
  EXPECT_EQ(pts[3], (Point{200, 250}));
  EXPECT_EQ(pts[4], (Point{100, 150}));
}

TEST(BlendRectTest, ArithmeticShiftInsideTheClippedRectangle) {
  Bitmap screen = Uniform(20, 10, MakeColor(200, 100, 7));
  const Bitmap picture = Uniform(20, 10, MakeColor(101, 200, 7));
  BlendRect(screen, picture, 25, {15, 5, 40, 30});  // reaches past the bitmap
  // c = 64: 200 + ((64 * -99) >> 8) = 200 - 25 (rounded down, not towards zero).
  EXPECT_EQ(screen.PixelColor(15, 5), MakeColor(175, 125, 7));
  EXPECT_EQ(screen.PixelColor(19, 9), MakeColor(175, 125, 7));
  EXPECT_EQ(screen.PixelColor(14, 5), MakeColor(200, 100, 7));
  EXPECT_EQ(screen.PixelColor(15, 4), MakeColor(200, 100, 7));
}

// ---- Every style ----

enum class Expect {
  kAny,        // checked by the style's own test
  kOld,        // exactly the old image
  kNew,        // exactly the new picture
  kMostlyOld,  // at most 5% of the pixels from the new picture
  kMostlyNew,  // at least 80% (some styles already cover the whole frame)
  kOnlyOld,    // no pixel of the new picture (a zoomed old image)
  kOnlyNew,    // no pixel of the old image
};

struct StyleCase {
  TShowStyle style;
  bool in_place;  // reveals: every pixel is the old or the new one at its own place
  Expect at1;
  Expect at99;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
  *os << "style " << c.style;
}

constexpr StyleCase kStyles[] = {
    {128, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {129, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {130, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {131, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {132, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {133, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {134, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {135, false, Expect::kMostlyOld, Expect::kMostlyNew},
    {136, false, Expect::kMostlyOld, Expect::kMostlyNew},
    // Slats and squares of zero width at p = 1, closing up completely at p = 99.
    {137, true, Expect::kOld, Expect::kNew},
    {138, true, Expect::kOld, Expect::kNew},
    {139, true, Expect::kOld, Expect::kMostlyNew},
    {140, true, Expect::kOld, Expect::kMostlyNew},
    {141, true, Expect::kOld, Expect::kMostlyNew},
    {142, true, Expect::kOld, Expect::kMostlyNew},
    {143, true, Expect::kOld, Expect::kNew},
    // A sector of one point has no area.
    {144, true, Expect::kOld, Expect::kMostlyNew},
    {145, true, Expect::kOld, Expect::kMostlyNew},
    {146, true, Expect::kOld, Expect::kMostlyNew},
    {147, true, Expect::kOld, Expect::kMostlyNew},
    {148, true, Expect::kOld, Expect::kMostlyNew},
    {149, true, Expect::kOld, Expect::kMostlyNew},
    {150, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {151, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {152, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {153, true, Expect::kOld, Expect::kMostlyNew},  // circles of radius 0 at p = 1
    {154, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {155, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {156, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {157, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {158, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {159, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {160, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {161, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {162, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {163, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {164, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {165, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {166, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {167, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {168, false, Expect::kOnlyOld, Expect::kOnlyNew},
    {169, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {170, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {171, true, Expect::kMostlyOld, Expect::kMostlyNew},
    {172, false, Expect::kAny, Expect::kNew},  // all three channels switched at p = 99
};
static_assert(std::size(kStyles) == 45);

class EveryStyle : public ::testing::TestWithParam<StyleCase> {
 protected:
  static void Check(const Frame& f, Expect e, std::int32_t p) {
    SCOPED_TRACE("progress " + std::to_string(p));
    switch (e) {
      case Expect::kAny:
        break;
      case Expect::kOld:
        EXPECT_TRUE(SamePixels(f.Shown(), f.Old()));
        break;
      case Expect::kNew:
        EXPECT_TRUE(SamePixels(f.Shown(), f.Picture()));
        break;
      case Expect::kMostlyOld:
        EXPECT_LE(f.NewShare(), 0.05);
        EXPECT_TRUE(f.AnyWithTag(kNewTag)) << "nothing of the new picture";
        break;
      case Expect::kMostlyNew:
        EXPECT_GE(f.NewShare(), 0.80);
        break;
      case Expect::kOnlyOld:
        EXPECT_FALSE(f.AnyWithTag(kNewTag));
        break;
      case Expect::kOnlyNew:
        EXPECT_FALSE(f.AnyWithTag(kOldTag));
        break;
    }
  }
  Frame frame_{400, 300};
};

TEST_P(EveryStyle, FirstAndLastFrames) {
  const StyleCase& c = GetParam();
  frame_.Compose(c.style, 1, 0x51u);
  Check(frame_, c.at1, 1);
  frame_.Compose(c.style, 99, 0x51u);
  Check(frame_, c.at99, 99);
}

TEST_P(EveryStyle, RevealsKeepEveryPixelInPlace) {
  const StyleCase& c = GetParam();
  if (!c.in_place) GTEST_SKIP() << "moves or mixes pixels";
  for (const std::int32_t p : {17, 50, 83}) {
    frame_.Compose(c.style, p, 0x51u);
    EXPECT_TRUE(frame_.EveryPixelInPlace()) << "progress " << p;
  }
}

TEST_P(EveryStyle, SameFrameInAnyOrderWithGeneratorUntouched) {
  const StyleCase& c = GetParam();
  constexpr std::uint32_t kSeed = 0xBEEF1u;
  SharedRandom::SetState(12345u);
  const Bitmap at70 = frame_.Compose(c.style, 70, kSeed).Clone();
  EXPECT_EQ(SharedRandom::State(), 12345u);
  EXPECT_EQ(frame_.Screen().Clip(), nullptr);
  for (const std::int32_t p : {30, 99, 1, 50}) frame_.Compose(c.style, p, kSeed);
  frame_.Compose(c.style, 50, kSeed + 2);  // another transition of the same size
  SharedRandom::SetState(999u);
  EXPECT_TRUE(SamePixels(frame_.Compose(c.style, 70, kSeed), at70));
  EXPECT_EQ(SharedRandom::State(), 999u);
  EXPECT_EQ(frame_.Screen().Clip(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Catalog, EveryStyle, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::to_string(info.param.style); });

// The styles that draw random numbers depend on the per-transition seed.
TEST(SeededStyles, AnotherSeedAnotherPattern) {
  Frame f(400, 300);
  for (const TShowStyle style : {128, 169, 170, 171}) {
    const Bitmap a = f.Compose(style, 50, 1000).Clone();
    EXPECT_FALSE(SamePixels(f.Compose(style, 50, 1001), a)) << style;
  }
}

// ---- Rectangle lists ----

TEST(RandomSquares, Cells26On800x600ThatStayShown) {
  Frame f(800, 600);
  constexpr std::int32_t kCell = 26;  // (600 div 50) * 2 + 2
  constexpr std::uint32_t kSeed = 77;
  std::vector<bool> shown_before;
  for (const std::int32_t p : {40, 41, 60}) {
    f.Compose(128, p, kSeed);
    // The draws of the transition: columns of cells left to right, each top to bottom.
    SharedRandom::Seed(kSeed);
    std::vector<bool> shown;
    for (std::int32_t x = 0; x < 800; x += kCell) {
      for (std::int32_t y = 0; y < 600; y += kCell) {
        const bool on = Random(100) < p;
        shown.push_back(on);
        // Every pixel of the cell (clipped to the frame) follows its draw.
        for (std::int32_t py = y; py < std::min(y + kCell, 600); py += 5) {
          for (std::int32_t px = x; px < std::min(x + kCell, 800); px += 5) {
            ASSERT_EQ(f.IsNew(px, py), on) << px << "," << py << " p " << p;
          }
        }
        ASSERT_EQ(f.IsNew(std::min(x + kCell, 800) - 1, std::min(y + kCell, 600) - 1), on);
      }
    }
    for (std::size_t i = 0; i < shown_before.size(); ++i) {
      if (shown_before[i]) {
        EXPECT_TRUE(shown[i]) << "cell " << i << " vanished at " << p;
      }
    }
    shown_before = shown;
  }
}

TEST(Blind, SlatsEvery42PixelsOnAn800WidePicture) {
  Frame f(800, 200);
  for (const std::int32_t p : {10, 50, 99}) {
    f.Compose(137, p, 1);
    const std::int32_t half = MulDiv(21, p, 100);  // 2, 11, 21
    for (std::int32_t x = 0; x < 800; ++x) {
      const std::int32_t m = x % 42;
      const bool inside = m >= 21 - half && m < 21 + half;
      ASSERT_EQ(f.IsNew(x, 100), inside) << "x " << x << " p " << p;
      ASSERT_EQ(f.IsNew(x, 0), inside);
    }
  }
}

TEST(UnevenBlind, NearlyOneSlatAt99) {
  Frame f(400, 300);
  f.Compose(139, 99, 1);  // X = 396: slats (0, 392) and (396, 788)
  EXPECT_TRUE(f.IsNew(391, 10));
  EXPECT_TRUE(f.IsOld(392, 10));
  EXPECT_TRUE(f.IsOld(395, 10));
  EXPECT_TRUE(f.IsNew(396, 10));
}

// ---- Polygons and sectors ----

TEST(Sweep, HalfDiscMinusOneStepAt50) {
  Frame f(400, 300);
  f.Compose(144, 50, 1);           // centre (200, 150), from twelve o'clock to 176.4 degrees
  EXPECT_TRUE(f.IsNew(205, 20));   // just right of twelve o'clock
  EXPECT_TRUE(f.IsOld(195, 20));   // just left of it
  EXPECT_TRUE(f.IsNew(399, 150));  // three o'clock
  EXPECT_TRUE(f.IsNew(399, 299));  // bottom-right corner
  EXPECT_TRUE(f.IsNew(220, 280));  // 171 degrees
  EXPECT_TRUE(f.IsOld(203, 280));  // 178.7 degrees: the missing step
  EXPECT_TRUE(f.IsOld(100, 150));  // nine o'clock
  f.Compose(145, 50, 1);           // anticlockwise: the mirror image
  EXPECT_TRUE(f.IsNew(195, 20));
  EXPECT_TRUE(f.IsOld(205, 20));
  EXPECT_TRUE(f.IsNew(0, 150));
  EXPECT_TRUE(f.IsOld(399, 150));
}

TEST(RotatingShape, SeedParityChoosesTheTurningDirection) {
  Frame f(400, 300);
  // p = 10: a 40 x 30 rectangle about (200, 150), turned by 36 degrees.
  f.Compose(150, 10, 2);  // even: clockwise
  EXPECT_TRUE(f.IsNew(205, 170));
  EXPECT_TRUE(f.IsOld(195, 170));
  EXPECT_TRUE(f.IsNew(195, 130));
  EXPECT_TRUE(f.IsOld(205, 130));
  f.Compose(150, 10, 3);  // odd: anticlockwise
  EXPECT_TRUE(f.IsOld(205, 170));
  EXPECT_TRUE(f.IsNew(195, 170));
  EXPECT_TRUE(f.IsOld(195, 130));
  EXPECT_TRUE(f.IsNew(205, 130));
}

TEST(RevealV, TriangleFromTheLeftEdge) {
  Frame f(400, 300);
  f.Compose(154, 25, 1);  // X = 100, Y = 75: (0, 75), (200, 150), (0, 225)
  EXPECT_TRUE(f.IsNew(0, 76));
  EXPECT_TRUE(f.IsOld(0, 73));
  EXPECT_TRUE(f.IsNew(198, 150));
  EXPECT_TRUE(f.IsOld(201, 150));
  EXPECT_TRUE(f.IsNew(100, 150 - 36));
  EXPECT_TRUE(f.IsOld(100, 150 - 39));
  f.Compose(157, 25, 1);  // from the bottom: (100, 300), (200, 300 - 150), (300, 300)
  EXPECT_TRUE(f.IsNew(200, 152));
  EXPECT_TRUE(f.IsOld(200, 148));
  EXPECT_TRUE(f.IsNew(102, 299));
  EXPECT_TRUE(f.IsOld(98, 299));
}

// ---- Motion ----

struct MotionCase {
  TShowStyle style;
  bool along_y;
  bool new_at_start;  // the new picture enters at the left or top
  bool squeeze;
};

class MotionAt50 : public ::testing::TestWithParam<MotionCase> {};

// On a 400 x 300 picture at p = 50 (X = 200, Y = 150) each half of the frame holds one
// half of the new picture or the old image, moved or squeezed whole.
TEST_P(MotionAt50, HalvesOfEachPicture) {
  const MotionCase& c = GetParam();
  Frame f(400, 300);
  f.Compose(c.style, 50, 1);
  const std::int32_t length = c.along_y ? 300 : 400;
  const std::int32_t e = length / 2;
  for (std::int32_t y = 0; y < 300; y += 3) {
    for (std::int32_t x = 0; x < 400; x += 3) {
      const std::int32_t u = c.along_y ? y : x;  // along the motion
      const std::int32_t v = c.along_y ? x : y;  // across it, unchanged
      const Source s = Decode(f.Shown(), x, y);
      const std::int32_t su = c.along_y ? s.y : s.x;
      const std::int32_t sv = c.along_y ? s.x : s.y;
      ASSERT_EQ(sv, v);
      const bool new_side = c.new_at_start ? u < e : u >= e;
      ASSERT_EQ(s.tag, new_side ? kNewTag : kOldTag) << x << "," << y;
      const std::int32_t k = c.new_at_start ? u - e : u;  // place in the old image's half
      if (new_side) {
        // The far half of the new picture on the near side, and the reverse.
        ASSERT_EQ(su, c.new_at_start ? u + e : u - e);
      } else if (c.squeeze) {
        // The whole old image in half the length: every second line.
        ASSERT_GE(su, 2 * k);
        ASSERT_LE(su, 2 * k + 1);
      } else {
        ASSERT_EQ(su, c.new_at_start ? u - e : u + e);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, MotionAt50,
    ::testing::Values(MotionCase{129, false, true, false}, MotionCase{130, false, false, false},
                      MotionCase{131, false, true, true}, MotionCase{132, false, false, true},
                      MotionCase{133, true, true, false}, MotionCase{134, true, false, false},
                      MotionCase{135, true, true, true}, MotionCase{136, true, false, true}),
    [](const auto& info) { return std::to_string(info.param.style); });

// ---- Pixel effects ----

TEST(Pixelate, BlendAlpha25BeforeTheZoomAt45) {
  // Uniform pictures: whatever the zoom shows is the blended centre.
  Frame f(Uniform(400, 300, MakeColor(200, 100, 7)), Uniform(400, 300, MakeColor(101, 200, 7)));
  f.Compose(168, 45, 1);
  for (const auto& [x, y] : {std::pair{0, 0}, {399, 299}, {200, 150}, {13, 250}}) {
    EXPECT_EQ(f.Shown().PixelColor(x, y), MakeColor(175, 125, 7));
  }
  f.Compose(168, 40, 1);  // no blend yet: the zoomed old image
  EXPECT_EQ(f.Shown().PixelColor(200, 150), MakeColor(200, 100, 7));
  f.Compose(168, 60, 1);  // blend over: the zoomed new picture
  EXPECT_EQ(f.Shown().PixelColor(200, 150), MakeColor(101, 200, 7));
}

TEST(Pixelate, ZoomKeepsTheCentreInPlace) {
  Frame f(400, 300);
  for (const std::int32_t p : {20, 35, 65, 80}) {  // outside the blend, which mixes the codes
    f.Compose(168, p, 1);
    const Source s = Decode(f.Shown(), 200, 150);
    EXPECT_NEAR(s.x, 200, 2) << p;
    EXPECT_NEAR(s.y, 150, 2) << p;
    // Magnified: neighbouring frame pixels repeat source pixels.
    EXPECT_EQ(Decode(f.Shown(), 0, 150).tag, p > 50 ? kNewTag : kOldTag);
    EXPECT_GT(Decode(f.Shown(), 0, 150).x, 0) << p;
  }
}

// The dissolve as drawn pixel by pixel: rows from the bottom up, each left to right.
std::vector<bool> DissolveDraws(std::uint32_t seed, std::int32_t w, std::int32_t h,
                                std::int32_t p) {
  std::vector<bool> shown(static_cast<std::size_t>(w) * h);
  SharedRandom::Seed(seed);
  for (std::int32_t y = h - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < w; ++x)
      shown[static_cast<std::size_t>(y) * w + x] = Random(100) < p;
  }
  return shown;
}

TEST(Dissolve, MatchesThePixelByPixelDrawInAnyOrder) {
  Frame f(123, 77);  // odd sizes: padded rows
  for (const auto& [seed, p] : {std::pair{5u, 37}, {5u, 2}, {6u, 99}, {5u, 37}, {5u, 98}}) {
    f.Compose(169, p, seed);
    const std::vector<bool> shown = DissolveDraws(seed, f.W(), f.H(), p);
    for (std::int32_t y = 0; y < f.H(); ++y) {
      for (std::int32_t x = 0; x < f.W(); ++x) {
        ASSERT_EQ(f.IsNew(x, y), shown[static_cast<std::size_t>(y) * f.W() + x])
            << x << "," << y << " seed " << seed << " p " << p;
        ASSERT_TRUE(f.IsNew(x, y) || f.IsOld(x, y));
      }
    }
  }
}

TEST(Dissolve, AboutOnePixelInAHundredAt1StillShownAt2) {
  Frame f(400, 300);
  const Bitmap at1 = f.Compose(169, 1, 4242).Clone();
  const double share = f.NewShare();
  EXPECT_GT(share, 0.007);
  EXPECT_LT(share, 0.013);
  f.Compose(169, 2, 4242);
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 400; ++x) {
      if (Decode(at1, x, y).tag == kNewTag) {
        ASSERT_TRUE(f.IsNew(x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(f.NewShare(), share);
}

TEST(RandomBars, WholeRowsOrColumnsByTheirDraws) {
  Frame f(160, 90);
  constexpr std::uint32_t kSeed = 31;
  f.Compose(170, 50, kSeed);
  SharedRandom::Seed(kSeed);
  for (std::int32_t y = 89; y >= 0; --y) {  // one draw per row, the bottom row first
    const bool on = Random(100) < 50;
    for (std::int32_t x = 0; x < 160; ++x) ASSERT_EQ(f.IsNew(x, y), on) << x << "," << y;
  }
  f.Compose(171, 50, kSeed);
  SharedRandom::Seed(kSeed);
  for (std::int32_t x = 0; x < 160; ++x) {  // one per column, left to right
    const bool on = Random(100) < 50;
    for (std::int32_t y = 0; y < 90; ++y) ASSERT_EQ(f.IsNew(x, y), on) << x << "," << y;
  }
}

// Which bytes of every pixel equal the new picture's, and which the old image's.
struct Channels {
  std::set<int> switched;
  std::set<int> untouched;
};
Channels Classify(const Frame& f) {
  Channels c;
  for (int k = 0; k < 3; ++k) {
    bool all_new = true, all_old = true;
    for (std::int32_t y = 0; y < f.H(); ++y) {
      for (std::int32_t x = 0; x < f.W(); ++x) {
        const std::uint8_t s = f.Shown().Row(y)[3 * x + k];
        all_new = all_new && s == f.Picture().Row(y)[3 * x + k];
        all_old = all_old && s == f.Old().Row(y)[3 * x + k];
      }
    }
    if (all_new) c.switched.insert(k);
    if (all_old) c.untouched.insert(k);
  }
  return c;
}

TEST(ChannelMix, OneChannelAtATime) {
  std::set<std::vector<int>> orders;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    Frame f(Noise(64, 48, seed), Noise(64, 48, seed + 100));
    f.Compose(172, 1, seed);
    const Channels at1 = Classify(f);
    EXPECT_TRUE(at1.switched.empty());
    ASSERT_EQ(at1.untouched.size(), 2u);
    f.Compose(172, 33, seed);
    const Channels at33 = Classify(f);
    ASSERT_EQ(at33.switched.size(), 1u);
    ASSERT_EQ(at33.untouched.size(), 2u);
    const int a = *at33.switched.begin();
    EXPECT_EQ(at1.untouched.count(a), 0u);  // the channel that moved first
    f.Compose(172, 66, seed);
    const Channels at66 = Classify(f);
    ASSERT_EQ(at66.switched.size(), 2u);
    ASSERT_EQ(at66.untouched.size(), 1u);
    EXPECT_EQ(at66.switched.count(a), 1u);
    const int c = *at66.untouched.begin();
    const int b = 3 - a - c;
    f.Compose(172, 99, seed);
    EXPECT_TRUE(SamePixels(f.Shown(), f.Picture()));
    orders.insert({a, b, c});
  }
  EXPECT_GT(orders.size(), 1u) << "the order is chosen per transition";
}

}  // namespace
}  // namespace velora::transitions
