// The region styles against per-pixel references computed straight from their geometry:
// a pixel belongs to a shape when its centre (x + 0.5, y + 0.5) lies inside, tested here
// point by point (rounded rectangles, triangles with the winding rule, bar membership)
// and never through the region builders under test.
#include "transitions/region_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/random.h"
#include "transitions/effect_catalog.h"

namespace velora::transitions {
namespace {

using I64 = std::int64_t;

// The pixels of a W x H frame that a region (or a reference) reveals.
struct Mask {
  std::int32_t W = 0, H = 0;
  std::vector<char> in;
  Mask(std::int32_t w, std::int32_t h) : W(w), H(h), in(static_cast<std::size_t>(w) * h, 0) {}
  char& At(I64 x, I64 y) { return in[static_cast<std::size_t>(y * W + x)]; }
  char At(I64 x, I64 y) const { return in[static_cast<std::size_t>(y * W + x)]; }
  std::size_t Count() const {
    return static_cast<std::size_t>(std::count(in.begin(), in.end(), 1));
  }
};

Mask MaskOf(const Region& r, std::int32_t W, std::int32_t H) {
  Mask m(W, H);
  for (std::size_t i = 0; i < r.BandCount(); ++i) {
    const Region::Band b = r.BandAt(i);
    for (std::int32_t y = std::max(b.top, 0); y < std::min(b.bottom, H); ++y) {
      for (const Span& s : b.spans) {
        for (std::int32_t x = std::max(s.left, 0); x < std::min(s.right, W); ++x) m.At(x, y) = 1;
      }
    }
  }
  return m;
}

// --- Reference shapes ------------------------------------------------------------------

// Inside or on the ellipse of the box (l, t, r, b), in doubled coordinates.
bool InEllipse(I64 l, I64 t, I64 r, I64 b, I64 x, I64 y) {
  const I64 w = r - l, h = b - t;
  if (w <= 0 || h <= 0) return false;
  const I64 dx = 2 * x + 1 - l - r, dy = 2 * y + 1 - t - b;
  return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
}

// A rectangle (normalised) with elliptic corners of cw x ch, each at most the rectangle's
// size: a pixel in a corner zone must also lie in that corner's ellipse.
bool InRoundRect(I64 l, I64 t, I64 r, I64 b, I64 cw, I64 ch, I64 x, I64 y) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (x < l || x >= r || y < t || y >= b) return false;
  cw = std::min(cw < 0 ? -cw : cw, r - l);
  ch = std::min(ch < 0 ? -ch : ch, b - t);
  if (cw == 0 || ch == 0) return true;
  const I64 cx = 2 * x + 1, cy = 2 * y + 1;
  const bool left = cx<2 * l + cw, right = cx> 2 * r - cw;
  const bool top = cy<2 * t + ch, bottom = cy> 2 * b - ch;
  if (!(left || right) || !(top || bottom)) return true;
  const I64 el = left ? l : r - cw, et = top ? t : b - ch;
  return InEllipse(el, et, el + cw, et + ch, x, y);
}

struct Pt {
  I64 x, y;
};

// Winding number of the triangle around (x + 0.5 + e, y + 0.5), e infinitely small: a
// centre on an edge counts as inside when the inside lies to its right.
bool InTriangle(const Pt (&v)[3], I64 x, I64 y) {
  int wind = 0;
  for (int i = 0; i < 3; ++i) {
    const Pt p = v[i], q = v[(i + 1) % 3];
    if (p.y == q.y) continue;
    if (y < std::min(p.y, q.y) || y >= std::max(p.y, q.y)) continue;
    const I64 dy = q.y - p.y;
    // x + 1/2 < crossing  <=>  (2x + 1)·dy < 2·p.x·dy + (2y + 1 − 2·p.y)·(q.x − p.x), for dy > 0
    const I64 lhs = (2 * x + 1) * dy, rhs = 2 * p.x * dy + (2 * y + 1 - 2 * p.y) * (q.x - p.x);
    const bool right_of_point = dy > 0 ? lhs < rhs : lhs > rhs;
    if (right_of_point) wind += dy > 0 ? 1 : -1;
  }
  return wind != 0;
}

void AddTriangle(Mask& m, Pt a, Pt b, Pt c) {
  const Pt v[3] = {a, b, c};
  const I64 x0 = std::max<I64>(0, std::min({a.x, b.x, c.x}));
  const I64 x1 = std::min<I64>(m.W, std::max({a.x, b.x, c.x}) + 1);
  const I64 y0 = std::max<I64>(0, std::min({a.y, b.y, c.y}));
  const I64 y1 = std::min<I64>(m.H, std::max({a.y, b.y, c.y}) + 1);
  for (I64 y = y0; y < y1; ++y) {
    for (I64 x = x0; x < x1; ++x) {
      if (InTriangle(v, x, y)) m.At(x, y) = 1;
    }
  }
}

// One pass of the bars at position `a` along the growth axis (of length L) and `b` across.
bool InBars(I64 a, I64 b, I64 ext, I64 L, I64 P, int kind) {
  const bool first_bar = b % 10 < 5;  // rows [i, i+5) with i = 0, 10, 20, ...
  if (ext > L) {                      // second phase: the first bars full, the others growing
    if (first_bar) return true;
    if (kind == 1 || kind == 4) return a >= 2 * L - ext;
    if (kind == 2 || kind == 5) return a < ext - L;
    return false;
  }
  if (ext + P > L) ext = L;
  switch (kind) {
    case 1:
    case 5:
      return first_bar && a >= L - ext;
    case 2:
    case 4:
      return first_bar && a < ext;
    case 3:
      return first_bar ? a >= L - ext : a < ext;
    default:
      return false;
  }
}

bool InBarsRegion(I64 x, I64 y, I64 xe, I64 ye, I64 W, I64 H, I64 P, int kh, int kv) {
  return (kh != 0 && InBars(x, y, xe, W, P, kh)) || (kv != 0 && InBars(y, x, ye, H, P, kv));
}

// Shreds without jitter (extent at the full size): every band spans the given columns.
bool InShreds(I64 a, I64 ext, I64 L, int kind) {
  const I64 half = L / 2;
  switch (kind) {
    case 1:
      return a >= L - ext;
    case 2:
      return a < ext;
    case 3:
      return (a >= (L - ext) / 2 && a < half) || (a >= half && a < (L + ext) / 2);
    case 4:
      return a >= L - ext / 2 || a < ext / 2;
    default:
      return false;
  }
}

struct BarsArgs {
  int style, x_mul, y_mul;
  bool lead;
  int kh, kv;
};
constexpr BarsArgs kBarsTable[] = {
    {60, 2, 0, true, 1, 0},  {61, 2, 0, true, 2, 0},  {62, 2, 0, true, 4, 0},
    {63, 2, 0, true, 5, 0},  {64, 1, 0, false, 3, 0}, {71, 0, 2, true, 0, 1},
    {72, 0, 2, true, 0, 2},  {73, 0, 2, true, 0, 4},  {74, 0, 2, true, 0, 5},
    {75, 0, 1, false, 0, 3}, {86, 2, 2, true, 1, 1},  {87, 2, 2, true, 1, 2},
    {88, 2, 2, true, 2, 1},  {89, 2, 2, true, 2, 2},  {90, 2, 2, true, 4, 4},
    {91, 2, 2, true, 4, 5},  {92, 2, 2, true, 5, 4},  {93, 2, 2, true, 5, 5},
    {94, 1, 1, true, 1, 3},  {95, 1, 1, true, 2, 3},  {96, 1, 1, true, 3, 1},
    {97, 1, 1, true, 3, 2},  {98, 1, 1, false, 3, 3},
};

struct KindsArgs {
  int style, kh, kv;
};
constexpr KindsArgs kShredTable[] = {
    {65, 1, 0},  {66, 2, 0},  {67, 3, 0},  {68, 4, 0},  {76, 0, 1},  {77, 0, 2},
    {78, 0, 3},  {79, 0, 4},  {100, 1, 1}, {101, 1, 2}, {102, 2, 1}, {103, 2, 2},
    {104, 1, 3}, {105, 2, 3}, {106, 3, 1}, {107, 3, 2}, {108, 3, 3}, {109, 4, 4},
};

template <typename F>
Mask MaskFrom(const FrameGeometry& g, F&& f) {
  Mask m(g.W, g.H);
  for (I64 y = 0; y < g.H; ++y) {
    for (I64 x = 0; x < g.W; ++x) m.At(x, y) = f(x, y) ? 1 : 0;
  }
  return m;
}

// The pixels the style reveals, from its geometry; nothing for random styles before the
// end, whose edges are drawn at random.
std::optional<Mask> Reference(int style, const FrameGeometry& g) {
  const I64 W = g.W, H = g.H, X = g.X, Y = g.Y, P = g.P;
  const I64 Wh = W / 2, Hh = H / 2;
  auto rounded = [&](I64 l, I64 t, I64 r, I64 b, I64 cw, I64 ch) {
    return MaskFrom(g, [&](I64 x, I64 y) { return InRoundRect(l, t, r, b, cw, ch, x, y); });
  };
  switch (style) {
    case 58:
      return rounded(-2 * W, -5, 2 * X, H + 5, 2 * W, 2 * W);
    case 59:
      return rounded(W - 2 * X, -5, 3 * W, H + 5, 2 * W, 2 * W);
    case 69:
      return rounded(-5, -2 * H, W + 5, 2 * Y, 2 * H, 2 * H);
    case 70:
      return rounded(-5, H - 2 * Y, W + 5, 3 * H, 2 * H, 2 * H);
    case 80:
      return rounded(-2 * W, -2 * H, 2 * X, 2 * Y, 2 * W, 2 * H);
    case 81:
      return rounded(W - 2 * X, -2 * H, 3 * W, 2 * Y, 2 * W, 2 * H);
    case 82:
      return rounded(-2 * W, H - 2 * Y, 2 * X, 3 * H, 2 * W, 2 * H);
    case 83:
      return rounded(W - 2 * X, H - 2 * Y, 3 * W, 3 * H, 2 * H, 2 * H);
    case 84:
      return rounded(Wh - X, Hh - Y, Wh + X, Hh + Y, 9 * X / 5, 9 * Y / 5);
    case 85:
      return MaskFrom(g, [&](I64 x, I64 y) {
        return !InRoundRect(X - Wh, Y - Hh, 3 * W / 2 - X, 3 * H / 2 - Y, 9 * (W - X) / 5,
                            9 * (H - Y) / 5, x, y);
      });
    case 99:
      return MaskFrom(g, [&](I64 x, I64 y) {
        return InBarsRegion(x, y, 2 * X, 2 * Y, W, H, P, 1, 1) &&
               InBarsRegion(x, y, 2 * X, 2 * Y, W, H, P, 2, 2);
      });
    default:
      break;
  }
  for (const BarsArgs& b : kBarsTable) {
    if (b.style != style) continue;
    return MaskFrom(g, [&](I64 x, I64 y) {
      return InBarsRegion(x, y, b.x_mul * X, b.y_mul * Y, W, H, b.lead ? P : 0, b.kh, b.kv);
    });
  }
  if (style >= 110 && style <= 117) {
    Mask m(g.W, g.H);
    switch (style) {
      case 110:
        AddTriangle(m, {0, 0}, {2 * X, 0}, {0, 2 * Y});
        break;
      case 111:
        AddTriangle(m, {W, 0}, {W - 2 * X, 0}, {W, 2 * Y});
        break;
      case 112:
        AddTriangle(m, {0, H}, {2 * X, H}, {0, H - 2 * Y});
        break;
      case 113:
        AddTriangle(m, {W, H}, {W - 2 * X, H}, {W, H - 2 * Y});
        break;
      case 114:
        AddTriangle(m, {0, H}, {0, 0}, {X, H});
        AddTriangle(m, {W, H}, {W, 0}, {W - X, 0});
        break;
      case 115:
        AddTriangle(m, {W, 0}, {0, 0}, {W, Y});
        AddTriangle(m, {W, H}, {0, H}, {0, H - Y});
        break;
      case 116:
        AddTriangle(m, {Wh, Hh}, {0, H}, {0, H - Y});
        AddTriangle(m, {0, 0}, {X, 0}, {Wh, Hh});
        AddTriangle(m, {W - X, H}, {Wh, Hh}, {W, H});
        AddTriangle(m, {Wh, Hh}, {W, 0}, {W, Y});
        break;
      case 117: {
        const I64 leg = X / 5;
        // MulDiv(leg, H, W): the nearest integer, halves away from zero.
        const I64 e = W == 0 ? 0 : (2 * leg * H + W) / (2 * W);
        for (I64 i = 0; i < 10; ++i) {
          for (I64 j = 0; j < 10; ++j) {
            const I64 a = W * j / 10, b = H * i / 10;
            AddTriangle(m, {a, b}, {a + leg, b}, {a, b + e});
          }
        }
        break;
      }
    }
    return m;
  }
  if (g.p != 100) return std::nullopt;  // random edges
  for (const KindsArgs& k : kShredTable) {
    if (k.style != style) continue;
    return MaskFrom(g, [&](I64 x, I64 y) {
      return (k.kh != 0 && InShreds(x, X, W, k.kh)) || (k.kv != 0 && InShreds(y, Y, H, k.kv));
    });
  }
  if (style >= 123 && style <= 126) {
    // No zone left: only the solid part, the full extent.
    return MaskFrom(g, [](I64, I64) { return true; });
  }
  if (style == 127) {
    const I64 d = std::max<I64>(g.p / 10 + std::min(W, H) / 50, 1);
    Mask m(g.W, g.H);
    for (I64 x = 0; x < W; x += d) {
      for (I64 y = 0; y < H; y += d) {
        for (I64 v = std::max<I64>(y - d, 0); v < std::min(y + d, H); ++v) {
          for (I64 u = std::max<I64>(x - d, 0); u < std::min(x + d, W); ++u) m.At(u, v) = 1;
        }
      }
    }
    return m;
  }
  return std::nullopt;
}

// --- The table over the styles -------------------------------------------------------

struct Size {
  std::int32_t W, H, step;
};
constexpr Size kSizes[] = {{1, 1, 10},  {2, 3, 1},    {7, 5, 10},   {5, 7, 4},    {23, 17, 1},
                           {64, 48, 4}, {48, 64, 10}, {101, 37, 3}, {37, 101, 7}, {160, 120, 10}};
constexpr std::int32_t kProgress[] = {0, 1, 10, 25, 33, 47, 50, 51, 67, 75, 90, 99, 100};

class RegionStyleTest : public ::testing::TestWithParam<int> {};

TEST_P(RegionStyleTest, RevealsThePixelsOfItsGeometry) {
  const int style = GetParam();
  if (style >= 118 && style <= 122) {
    EXPECT_THROW(StyleRegion(style, MakeGeometry(10, 10, 50, 10)), std::invalid_argument);
    return;
  }
  for (const Size& s : kSizes) {
    for (const std::int32_t p : kProgress) {
      const FrameGeometry g = MakeGeometry(s.W, s.H, p, s.step);
      const std::optional<Mask> want = Reference(style, g);
      if (!want) continue;
      const Mask got = MaskOf(StyleRegion(style, g), s.W, s.H);
      std::size_t wrong = 0;
      std::int32_t fx = -1, fy = -1;
      for (std::int32_t y = 0; y < s.H; ++y) {
        for (std::int32_t x = 0; x < s.W; ++x) {
          if (got.At(x, y) != want->At(x, y) && wrong++ == 0) fx = x, fy = y;
        }
      }
      EXPECT_EQ(wrong, 0u) << "style " << style << " " << s.W << "x" << s.H << " step " << s.step
                           << " p " << p << ": first wrong pixel (" << fx << ", " << fy
                           << ") should be " << (fx >= 0 ? int{want->At(fx, fy)} : -1);
    }
  }
}

TEST_P(RegionStyleTest, CoversTheWholeFrameAtTheEnd) {
  const int style = GetParam();
  if (style >= 118 && style <= 122) return;
  for (const Size s : {Size{640, 480, 10}, Size{480, 640, 1}, Size{1000, 800, 4}}) {
    const Rect frame{0, 0, s.W, s.H};
    const Region r = StyleRegion(style, MakeGeometry(s.W, s.H, 100, s.step));
    EXPECT_TRUE((Region::FromRect(frame) - r).Empty())
        << "style " << style << " " << s.W << "x" << s.H;
  }
}

INSTANTIATE_TEST_SUITE_P(Styles58To127, RegionStyleTest, ::testing::Range(58, 128),
                         [](const auto& info) { return "Style" + std::to_string(info.param); });

TEST(RegionStyles, OtherStylesAreRejected) {
  const FrameGeometry g = MakeGeometry(40, 30, 50, 10);
  for (const int style : {0, 1, 57, 118, 122, 128, 172}) {
    EXPECT_THROW(StyleRegion(style, g), std::invalid_argument) << style;
  }
}

// --- Edge cases ----------------------------------------------------------------------

// The covered columns of one row inside the frame, as runs.
std::vector<Span> RowRuns(const Region& r, std::int32_t y, std::int32_t W) {
  std::vector<Span> runs;
  const Mask m = MaskOf(r, W, y + 1);
  for (std::int32_t x = 0; x < W;) {
    if (!m.At(x, y)) {
      ++x;
      continue;
    }
    const std::int32_t from = x;
    while (x < W && m.At(x, y)) ++x;
    runs.push_back({from, x});
  }
  return runs;
}

TEST(Bars, NearlyCompleteBarsSnapAndTheOthersFollowInTheSecondPhase) {
  // 800 x 600 with step 4: the bar lead is 36.
  ASSERT_EQ(MakeGeometry(800, 600, 50, 4).P, 36);
  const auto frame = [](int p) { return StyleRegion(60, MakeGeometry(800, 600, p, 4)); };
  // p 47: 2X = 752, 752 + 36 <= 800, the even bars reach from 48 to the right edge.
  EXPECT_EQ(RowRuns(frame(47), 0, 800), (std::vector<Span>{{48, 800}}));
  EXPECT_TRUE(RowRuns(frame(47), 5, 800).empty());
  // p 48: 2X = 768, 768 + 36 > 800: the even bars are complete.
  EXPECT_EQ(RowRuns(frame(48), 0, 800), (std::vector<Span>{{0, 800}}));
  EXPECT_EQ(RowRuns(frame(48), 594, 800), (std::vector<Span>{{0, 800}}));
  EXPECT_TRUE(RowRuns(frame(50), 5, 800).empty());  // 2X = 800 is not past the width
  // p 51: 2X = 816, the odd bars start from the right: (2W − 2X, W).
  EXPECT_EQ(RowRuns(frame(51), 5, 800), (std::vector<Span>{{784, 800}}));
  EXPECT_EQ(RowRuns(frame(51), 10, 800), (std::vector<Span>{{0, 800}}));
}

TEST(Bars, BounceKindsFillTheSecondBarsFromTheOtherSide) {
  const FrameGeometry g = MakeGeometry(800, 600, 60, 4);  // 2X = 960
  EXPECT_EQ(RowRuns(StyleRegion(62, g), 5, 800), (std::vector<Span>{{640, 800}}));
  EXPECT_EQ(RowRuns(StyleRegion(63, g), 5, 800), (std::vector<Span>{{0, 160}}));
  // Kind 3 fills alternate bars from both sides at once, without a lead.
  const FrameGeometry h = MakeGeometry(800, 600, 30, 10);  // X = 240
  EXPECT_EQ(RowRuns(StyleRegion(64, h), 0, 800), (std::vector<Span>{{560, 800}}));
  EXPECT_EQ(RowRuns(StyleRegion(64, h), 7, 800), (std::vector<Span>{{0, 240}}));
}

TEST(RoundedRegions, BottomRightUsesSquareCornersOfTwiceTheHeight) {
  // 200 x 100 at p 50: box (0, 0, 600, 300). With 200 x 200 corners pixel (60, 10) lies in
  // the top-left corner ellipse; with the 400 x 200 corners of styles 80 to 82 it would not.
  const FrameGeometry g = MakeGeometry(200, 100, 50, 10);
  const Region r = StyleRegion(83, g);
  EXPECT_TRUE(r.Contains(60, 10));
  EXPECT_FALSE(r.Contains(5, 10));
  EXPECT_FALSE(InRoundRect(0, 0, 600, 300, 400, 200, 60, 10));
}

TEST(RoundedRegions, EllipticHoleClosesToNothingAtTheStartAndOpensFully) {
  const Rect frame{0, 0, 320, 240};
  EXPECT_TRUE((StyleRegion(85, MakeGeometry(320, 240, 0, 10)) & Region::FromRect(frame)).Empty());
  EXPECT_TRUE(StyleRegion(84, MakeGeometry(320, 240, 0, 10)).Empty());
}

class SharedGeneratorFixture : public ::testing::Test {
 protected:
  void SetUp() override { SharedRandom::Seed(20240611u); }
  RandomStateGuard guard_;
};

using Shreds = SharedGeneratorFixture;

TEST_F(Shreds, RaggedEndsStayWithinTheJitter) {
  // 210 x 100 at p 50: X = 105, c = 30, so each band's edge lies within 29 of W − X.
  const std::int32_t W = 210, H = 100;
  const FrameGeometry g = MakeGeometry(W, H, 50, 10);
  const Region r = StyleRegion(65, g);
  std::set<std::int32_t> edges;
  for (std::int32_t y = 0; y < H; ++y) {
    const std::vector<Span> runs = RowRuns(r, y, W);
    ASSERT_EQ(runs.size(), 1u) << y;
    EXPECT_EQ(runs[0].right, W);
    EXPECT_GE(runs[0].left, W - g.X - 29);
    EXPECT_LE(runs[0].left, W - g.X + 29);
    if (y % 5 != 0) {
      EXPECT_EQ(runs, RowRuns(r, y - 1, W)) << "a band is five rows thick";
    }
    edges.insert(runs[0].left);
  }
  EXPECT_GT(edges.size(), 3u) << "the ends are ragged";
}

TEST_F(Shreds, BandsReachIntoTheNextByTheRemainderOfFive) {
  // 210 x 103: bands are 5 + 3 rows thick every 5 rows, so the first three rows of a band
  // also show the band above it; for shreds from the right the lower left end wins.
  const std::int32_t W = 210, H = 103;
  const Region r = StyleRegion(65, MakeGeometry(W, H, 50, 10));
  auto left = [&](std::int32_t y) {
    const std::vector<Span> runs = RowRuns(r, y, W);
    return runs.size() == 1 && runs[0].right == W ? runs[0].left : -1;
  };
  std::size_t merged = 0;
  for (std::int32_t y0 = 5; y0 < H; y0 += 5) {
    const std::int32_t own = left(std::min(y0 + 3, H - 1)), above = left(y0 - 1);
    ASSERT_GE(own, 0);
    ASSERT_GE(above, 0);
    for (std::int32_t y = y0; y < std::min(y0 + 3, H); ++y) {
      EXPECT_EQ(left(y), std::min(own, above)) << y;
    }
    if (own != above) ++merged;
  }
  EXPECT_GT(merged, 0u);
}

TEST_F(Shreds, DrawFromTheSharedGeneratorWithoutReseeding) {
  const FrameGeometry g = MakeGeometry(200, 150, 40, 10);
  const std::uint32_t start = SharedRandom::State();
  const Region first = StyleRegion(108, g);
  const std::uint32_t after = SharedRandom::State();
  EXPECT_NE(after, start);
  const Region second = StyleRegion(108, g);
  EXPECT_FALSE(first == second) << "a new ragged edge every frame";
  SharedRandom::SetState(start);
  EXPECT_TRUE(StyleRegion(108, g) == first);
  EXPECT_EQ(SharedRandom::State(), after);
}

using Speckles = SharedGeneratorFixture;

TEST_F(Speckles, CellsStayInTheZoneAheadOfTheSolidPart) {
  // 400 x 300 at p 50: X = 200, zone 40, cells 2 wide, 20 of them; the first two cells
  // ahead of the edge are always taken.
  const std::int32_t W = 400, H = 300;
  const FrameGeometry g = MakeGeometry(W, H, 50, 10);
  const Mask right = MaskOf(StyleRegion(123, g), W, H);
  const Mask left = MaskOf(StyleRegion(124, g), W, H);
  std::size_t loose = 0, misplaced = 0;
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      // Solid part and the first two cells always; nothing before the zone.
      if ((x >= 196 && !right.At(x, y)) || (x < 160 && right.At(x, y))) ++misplaced;
      if ((x < 204 && !left.At(x, y)) || (x >= 240 && left.At(x, y))) ++misplaced;
      if (x >= 160 && x < 196 && right.At(x, y)) ++loose;
    }
  }
  EXPECT_EQ(misplaced, 0u);
  EXPECT_GT(loose, 0u);
  EXPECT_LT(loose, std::size_t{36} * H) << "far cells are only sometimes taken";
}

TEST_F(Speckles, VerticalKindsGrowFromTheBottomAndTheTop) {
  const std::int32_t W = 300, H = 400;
  const FrameGeometry g = MakeGeometry(W, H, 50, 10);  // Y = 200, zone 40
  const Region bottom = StyleRegion(125, g), top = StyleRegion(126, g);
  for (std::int32_t x = 0; x < W; x += 7) {
    EXPECT_TRUE(bottom.Contains(x, 196));
    EXPECT_FALSE(bottom.Contains(x, 159));
    EXPECT_TRUE(top.Contains(x, 203));
    EXPECT_FALSE(top.Contains(x, 240));
  }
}

// The speckles rebuilt pixel by pixel from the same draws: strips f wide every f div 2
// along the breadth, each with its solid part and then the cells from the farthest in,
// cell k taken when (1 if k <= t, else 0) >= Random(k).
struct SpeckleCase {
  std::int32_t x_ext, y_ext, W, H, kind_h, kind_v;
};

void AddSpeckleReference(std::vector<char>& in, const Rect& window, I64 ext, I64 L, I64 B, int kind,
                         bool across_rows) {
  const I64 e = ext < L ? L / 10 : 0;
  const I64 f = std::max<I64>(e / 20, 2);
  const I64 n = e / f, t = (3 * e / f) / 4;
  auto fill = [&](I64 a0, I64 a1, I64 b0, I64 b1) {
    for (I64 a = a0; a < a1; ++a) {
      for (I64 b = b0; b < b1; ++b) {
        const I64 x = across_rows ? a : b, y = across_rows ? b : a;
        if (!window.Contains(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))) continue;
        in[static_cast<std::size_t>((y - window.top) * window.Width() + (x - window.left))] = 1;
      }
    }
  };
  for (I64 s = 0; s < B; s += f / 2) {
    if (kind == 1) {
      fill(L - ext, L, s, s + f);
    } else {
      fill(0, ext, s, s + f);
    }
    for (I64 k = n; k >= 1; --k) {
      if ((k <= t ? 1 : 0) < Random(static_cast<std::int32_t>(k))) continue;
      if (kind == 1) {
        fill(L - ext - k * f, L - ext - (k - 1) * f, s, s + f);
      } else {
        fill(ext + (k - 1) * f, ext + k * f, s, s + f);
      }
    }
  }
}

class SpeckleReference : public SharedGeneratorFixture,
                         public ::testing::WithParamInterface<SpeckleCase> {};

TEST_P(SpeckleReference, EveryPixelFromTheSameDraws) {
  const SpeckleCase c = GetParam();
  // Room on every side for parts that reach outside the frame.
  const Rect window{-c.W, -c.H, 2 * c.W, 2 * c.H};
  for (int frame = 0; frame < 3; ++frame) {
    const std::uint32_t state = SharedRandom::State();
    const Region r =
        CreateSpeckleRegion(c.x_ext, c.y_ext, c.W, c.H, static_cast<SpeckleKind>(c.kind_h),
                            static_cast<SpeckleKind>(c.kind_v));
    const std::uint32_t after = SharedRandom::State();
    SharedRandom::SetState(state);
    std::vector<char> in(static_cast<std::size_t>(window.Width() * window.Height()), 0);
    if (c.kind_h != 0) AddSpeckleReference(in, window, c.x_ext, c.W, c.H, c.kind_h, true);
    if (c.kind_v != 0) AddSpeckleReference(in, window, c.y_ext, c.H, c.W, c.kind_v, false);
    ASSERT_EQ(SharedRandom::State(), after) << "the same number of draws";
    // The region's pixels in the window, painted span by span.
    std::vector<char> got(in.size(), 0);
    for (std::size_t i = 0; i < r.BandCount(); ++i) {
      const Region::Band band = r.BandAt(i);
      for (std::int32_t y = std::max(band.top, window.top);
           y < std::min(band.bottom, window.bottom); ++y) {
        for (const Span& sp : band.spans) {
          for (std::int32_t x = std::max(sp.left, window.left);
               x < std::min(sp.right, window.right); ++x) {
            got[static_cast<std::size_t>((y - window.top) * window.Width() + (x - window.left))] =
                1;
          }
        }
      }
    }
    const auto diff = std::mismatch(got.begin(), got.end(), in.begin()).first;
    if (diff != got.end()) {
      const auto at = diff - got.begin();
      FAIL() << "frame " << frame << ": (" << window.left + at % window.Width() << ", "
             << window.top + at / window.Width() << ") should be " << (*diff ? "out" : "in");
    }
    const Rect bounds = r.Bounds();
    EXPECT_TRUE(r.Empty() || Intersect(bounds, window) == bounds) << "nothing beyond the window";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpeckleReference,
    ::testing::Values(SpeckleCase{0, 100, 300, 400, 0, 1}, SpeckleCase{0, 100, 300, 400, 0, 2},
                      SpeckleCase{150, 0, 400, 300, 1, 0}, SpeckleCase{150, 0, 400, 300, 2, 0},
                      SpeckleCase{90, 260, 250, 410, 1, 2}, SpeckleCase{0, 0, 200, 200, 0, 1},
                      SpeckleCase{0, -30, 200, 250, 0, 1}, SpeckleCase{0, -30, 200, 250, 0, 2},
                      SpeckleCase{0, 250, 200, 250, 0, 1}, SpeckleCase{0, 400, 200, 250, 0, 2},
                      SpeckleCase{0, 20, 7, 33, 0, 2}));

using RandomSquares = SharedGeneratorFixture;

TEST_F(RandomSquares, NothingAtTheStartAndSquaresOfTheGridSize) {
  EXPECT_TRUE(StyleRegion(127, MakeGeometry(300, 200, 0, 10)).Empty());
  // 300 x 200 at p 50: d = 5 + 4 = 9; every square is (x − 9, y − 9, x + 9, y + 9) on the
  // grid of 9, so the revealed pixels are whole 9 x 9 grid cells.
  const Mask m = MaskOf(StyleRegion(127, MakeGeometry(300, 200, 50, 10)), 300, 200);
  for (std::int32_t y = 0; y < 200; ++y) {
    for (std::int32_t x = 0; x < 300; ++x) {
      ASSERT_EQ(m.At(x, y), m.At(x - x % 9, y - y % 9)) << x << "," << y;
    }
  }
  EXPECT_GT(m.Count(), 0u);
  EXPECT_LT(m.Count(), 300u * 200u);
}

}  // namespace
}  // namespace velora::transitions
