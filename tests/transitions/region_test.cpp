// The region against a per-pixel reference computed straight from the geometry: each
// pixel's centre (x + 0.5, y + 0.5) is tested against the shape, never through the
// region code.
#include "transitions/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velora::transitions {
namespace {

// The pixels a test looks at; shapes reach beyond it on every side.
constexpr Rect kWindow{-24, -24, 104, 104};

using Membership = std::function<bool(std::int64_t x, std::int64_t y)>;

// Pixel grid of the window.
struct Mask {
  std::vector<char> in;
  Mask() : in(static_cast<std::size_t>(kWindow.Width() * kWindow.Height()), 0) {}
  explicit Mask(const Membership& f) : Mask() {
    for (std::int32_t y = kWindow.top; y < kWindow.bottom; ++y) {
      for (std::int32_t x = kWindow.left; x < kWindow.right; ++x) At(x, y) = f(x, y) ? 1 : 0;
    }
  }
  char& At(std::int64_t x, std::int64_t y) {
    return in[static_cast<std::size_t>((y - kWindow.top) * kWindow.Width() + (x - kWindow.left))];
  }
  char At(std::int64_t x, std::int64_t y) const { return const_cast<Mask*>(this)->At(x, y); }
};

// --- Reference geometry -----------------------------------------------------------

bool InRect(const Rect& r, std::int64_t x, std::int64_t y) {
  const std::int64_t l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
  const std::int64_t t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
  return x >= l && x < rr && y >= t && y < b;
}

// Centre inside or on the ellipse of the box, in doubled coordinates.
bool InEllipse(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, std::int64_t x,
               std::int64_t y) {
  const std::int64_t w = r - l, h = b - t;
  if (w <= 0 || h <= 0) return false;
  const std::int64_t dx = 2 * x + 1 - l - r, dy = 2 * y + 1 - t - b;
  return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
}

bool InRoundRect(const Rect& box, std::int64_t ew, std::int64_t eh, std::int64_t x,
                 std::int64_t y) {
  const std::int64_t l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const std::int64_t t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
  if (!(x >= l && x < r && y >= t && y < b)) return false;
  const std::int64_t cw = std::min(ew < 0 ? -ew : ew, r - l);
  const std::int64_t ch = std::min(eh < 0 ? -eh : eh, b - t);
  if (cw == 0 || ch == 0) return true;
  const std::int64_t cx = 2 * x + 1, cy = 2 * y + 1;
  const bool left = cx<2 * l + cw, right = cx> 2 * r - cw;
  const bool top = cy<2 * t + ch, bottom = cy> 2 * b - ch;
  const std::int64_t el = left ? l : r - cw, et = top ? t : b - ch;
  if ((left || right) && (top || bottom)) return InEllipse(el, et, el + cw, et + ch, x, y);
  return true;
}

// Winding number of the polygons around (x + 0.5 + e, y + 0.5), by a ray to the left:
// each edge crossing the row's centre line at or left of the centre adds its direction.
std::int64_t Winding(const std::vector<std::vector<Point>>& polys, std::int64_t x, std::int64_t y) {
  std::int64_t wind = 0;
  for (const auto& poly : polys) {
    if (poly.size() < 3) continue;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      if (a.y == b.y) continue;
      const std::int64_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      if (y < lo || y >= hi) continue;
      // Crossing at xc = a.x + (y + 0.5 - a.y) (b.x - a.x) / (b.y - a.y); counted when
      // 2 xc <= 2x + 1. Multiply through by dy, flipping the test when dy < 0.
      const std::int64_t dy = b.y - a.y, dx = b.x - a.x;
      const std::int64_t lhs =
          2 * std::int64_t{a.x} * dy + (2 * y + 1 - 2 * std::int64_t{a.y}) * dx;
      const std::int64_t rhs = (2 * x + 1) * dy;
      const bool left_of_centre = dy > 0 ? lhs <= rhs : lhs >= rhs;
      if (left_of_centre) wind += dy > 0 ? 1 : -1;
    }
  }
  return wind;
}

// --- Checks --------------------------------------------------------------------------

// The canonical form: bands sorted and disjoint, spans sorted, not touching, not empty,
// and touching bands with different spans.
void ExpectCanonical(const Region& r) {
  for (std::size_t i = 0; i < r.BandCount(); ++i) {
    const Region::Band b = r.BandAt(i);
    ASSERT_LT(b.top, b.bottom);
    ASSERT_FALSE(b.spans.empty());
    for (std::size_t k = 0; k < b.spans.size(); ++k) {
      ASSERT_LT(b.spans[k].left, b.spans[k].right);
      if (k > 0) {
        ASSERT_LT(b.spans[k - 1].right, b.spans[k].left);
      }
    }
    if (i > 0) {
      const Region::Band a = r.BandAt(i - 1);
      ASSERT_LE(a.bottom, b.top);
      if (a.bottom == b.top) {
        ASSERT_FALSE(std::equal(a.spans.begin(), a.spans.end(), b.spans.begin(), b.spans.end()))
            << "bands " << i - 1 << " and " << i << " should have been merged";
      }
    }
  }
}

// Region equals the mask inside the window; `inside_window` also requires that the
// region has no pixel outside it.
void ExpectMatches(const Region& r, const Mask& m, const std::string& what,
                   bool inside_window = false) {
  ExpectCanonical(r);
  int wrong = 0;
  for (std::int32_t y = kWindow.top; y < kWindow.bottom && wrong < 5; ++y) {
    for (std::int32_t x = kWindow.left; x < kWindow.right && wrong < 5; ++x) {
      if (r.Contains(x, y) != (m.At(x, y) != 0)) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") should be "
                      << (m.At(x, y) ? "in" : "out");
        ++wrong;
      }
    }
  }
  if (inside_window && !r.Empty()) {
    const Rect b = r.Bounds();
    EXPECT_TRUE(b.left >= kWindow.left && b.top >= kWindow.top && b.right <= kWindow.right &&
                b.bottom <= kWindow.bottom)
        << what;
  }
  // Bounds are the tight box of the pixels.
  bool any = false;
  Rect box{kWindow.right, kWindow.bottom, kWindow.left, kWindow.top};
  for (std::int32_t y = kWindow.top; y < kWindow.bottom; ++y) {
    for (std::int32_t x = kWindow.left; x < kWindow.right; ++x) {
      if (!m.At(x, y)) continue;
      any = true;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  if (inside_window) {
    EXPECT_EQ(r.Empty(), !any) << what;
    if (any) {
      EXPECT_EQ(r.Bounds(), box) << what;
    }
  }
}

// --- Random shapes -------------------------------------------------------------------

struct Shape {
  Region region;
  Mask mask;
  std::string name;
};

class Shapes {
 public:
  explicit Shapes(std::uint32_t seed) : rng_(seed) {}

  std::int32_t Coord() { return Uniform(-40, 120); }
  std::int32_t Uniform(std::int32_t a, std::int32_t b) {
    return std::uniform_int_distribution<std::int32_t>(a, b)(rng_);
  }
  Rect RandomRect() { return {Coord(), Coord(), Coord(), Coord()}; }  // may be inverted

  Shape Rectangle() {
    const Rect r = RandomRect();
    return {Region::FromRect(r), Mask([&](auto x, auto y) { return InRect(r, x, y); }),
            "rect " + Describe(r)};
  }
  Shape RectList() {
    std::vector<Rect> rects(static_cast<std::size_t>(Uniform(0, 60)));
    const std::int32_t size = Uniform(1, 40);
    for (Rect& r : rects) {
      const std::int32_t x = Coord(), y = Coord();
      r = {x, y, x + Uniform(-size, size), y + Uniform(-size, size)};
    }
    return {Region::FromRects(rects), Mask([&](auto x, auto y) {
              for (const Rect& r : rects) {
                if (InRect(r, x, y)) return true;
              }
              return false;
            }),
            "list of " + std::to_string(rects.size())};
  }
  Shape Ellipse() {
    const Rect r = RandomRect();
    const Rect n = r.Normalized();
    return {Region::Ellipse(r),
            Mask([&](auto x, auto y) { return InEllipse(n.left, n.top, n.right, n.bottom, x, y); }),
            "ellipse " + Describe(r)};
  }
  Shape RoundRect() {
    const Rect r = RandomRect();
    const std::int32_t w = Uniform(-30, 200), h = Uniform(-30, 200);
    return {Region::RoundRect(r, w, h),
            Mask([&](auto x, auto y) { return InRoundRect(r, w, h, x, y); }),
            "roundrect " + Describe(r) + " " + std::to_string(w) + "x" + std::to_string(h)};
  }
  Shape Polygons() {
    std::vector<std::vector<Point>> polys(static_cast<std::size_t>(Uniform(1, 3)));
    std::vector<Point> all;
    std::vector<std::int32_t> counts;
    for (auto& p : polys) {
      p.resize(static_cast<std::size_t>(Uniform(0, 9)));
      for (Point& q : p) q = {Coord(), Coord()};
      all.insert(all.end(), p.begin(), p.end());
      counts.push_back(static_cast<std::int32_t>(p.size()));
    }
    Region region = polys.size() == 1 ? Region::Polygon(all) : Region::PolyPolygon(all, counts);
    return {std::move(region), Mask([&](auto x, auto y) { return Winding(polys, x, y) != 0; }),
            "polygons"};
  }
  Shape Any() {
    switch (Uniform(0, 4)) {
      case 0:
        return Rectangle();
      case 1:
        return RectList();
      case 2:
        return Ellipse();
      case 3:
        return RoundRect();
      default:
        return Polygons();
    }
  }

 private:
  static std::string Describe(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  }
  std::mt19937 rng_;
};

// Shapes clipped to a limit that lies inside the window, so the whole region is visible.
TEST(RegionShapes, MatchReferenceInsideLimit) {
  Shapes shapes(20240601);
  const Rect limit{-20, -20, 100, 100};
  for (int i = 0; i < 400; ++i) {
    const Shape s = shapes.Any();
    const Region limited = s.region & Region::FromRect(limit);
    Mask m = s.mask;
    for (std::int32_t y = kWindow.top; y < kWindow.bottom; ++y) {
      for (std::int32_t x = kWindow.left; x < kWindow.right; ++x) {
        if (!limit.Contains(x, y)) m.At(x, y) = 0;
      }
    }
    ExpectMatches(limited, m, s.name, true);
    if (HasFailure()) return;
  }
}

using ShapeMaker = Shape (Shapes::*)();
struct ShapeCase {
  const char* name;
  ShapeMaker make;
};

class RegionShapeKinds : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RegionShapeKinds, MatchReference) {
  Shapes shapes(7 + static_cast<std::uint32_t>(std::string(GetParam().name).size()));
  for (int i = 0; i < 300; ++i) {
    const Shape s = (shapes.*GetParam().make)();
    ExpectMatches(s.region, s.mask, s.name);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegionShapeKinds,
                         ::testing::Values(ShapeCase{"rect", &Shapes::Rectangle},
                                           ShapeCase{"rect_list", &Shapes::RectList},
                                           ShapeCase{"ellipse", &Shapes::Ellipse},
                                           ShapeCase{"round_rect", &Shapes::RoundRect},
                                           ShapeCase{"polygons", &Shapes::Polygons}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes generated with a limit equal the shape cut to it.
TEST(RegionShapes, LimitCutsTheShape) {
  Shapes shapes(99);
  for (int i = 0; i < 200; ++i) {
    const Rect limit = Intersect(shapes.RandomRect(), {-20, -20, 100, 100});
    const Rect box = shapes.RandomRect();
    const std::int32_t w = shapes.Uniform(0, 150), h = shapes.Uniform(0, 150);
    const Rect n = box.Normalized(), ln = limit.Normalized();
    const Mask ellipse([&](auto x, auto y) {
      return InRect(ln, x, y) && InEllipse(n.left, n.top, n.right, n.bottom, x, y);
    });
    ExpectMatches(Region::Ellipse(box, limit), ellipse, "limited ellipse", true);
    const Mask round(
        [&](auto x, auto y) { return InRect(ln, x, y) && InRoundRect(box, w, h, x, y); });
    ExpectMatches(Region::RoundRect(box, w, h, limit), round, "limited round rect", true);
    std::vector<Point> pts(5);
    for (Point& p : pts) p = {shapes.Coord(), shapes.Coord()};
    const Mask poly([&](auto x, auto y) { return InRect(ln, x, y) && Winding({pts}, x, y) != 0; });
    ExpectMatches(Region::Polygon(pts, limit), poly, "limited polygon", true);
    if (HasFailure()) return;
  }
}

struct OpCase {
  const char* name;
  Region::Mode mode;
  bool (*op)(bool, bool);
};

class RegionCombine : public ::testing::TestWithParam<OpCase> {};

TEST_P(RegionCombine, MatchesPixelwiseOperation) {
  Shapes shapes(1234 + static_cast<std::uint32_t>(GetParam().mode));
  for (int i = 0; i < 250; ++i) {
    const Shape a = shapes.Any(), b = shapes.Any();
    const Region r = Region::Combine(a.region, b.region, GetParam().mode);
    Mask m;
    for (std::size_t k = 0; k < m.in.size(); ++k)
      m.in[k] = GetParam().op(a.mask.in[k], b.mask.in[k]);
    ExpectMatches(r, m, a.name + " with " + b.name);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RegionCombine,
    ::testing::Values(OpCase{"or", Region::Mode::kOr, [](bool a, bool b) { return a || b; }},
                      OpCase{"and", Region::Mode::kAnd, [](bool a, bool b) { return a && b; }},
                      OpCase{"xor", Region::Mode::kXor, [](bool a, bool b) { return a != b; }},
                      OpCase{"diff", Region::Mode::kDiff, [](bool a, bool b) { return a && !b; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Chains of random operations, as the effects build their regions step by step.
TEST(RegionCombine, RandomChains) {
  Shapes shapes(555);
  for (int chain = 0; chain < 60; ++chain) {
    Shape acc = shapes.Any();
    for (int step = 0; step < 6; ++step) {
      const Shape next = shapes.Any();
      const int op = shapes.Uniform(0, 3);
      for (std::size_t k = 0; k < acc.mask.in.size(); ++k) {
        const bool a = acc.mask.in[k], b = next.mask.in[k];
        acc.mask.in[k] = op == 0 ? (a || b) : op == 1 ? (a && b) : op == 2 ? (a != b) : (a && !b);
      }
      switch (op) {
        case 0:
          acc.region |= next.region;
          break;
        case 1:
          acc.region &= next.region;
          break;
        case 2:
          acc.region ^= next.region;
          break;
        default:
          acc.region -= next.region;
          break;
      }
      acc.name += " op" + std::to_string(op) + " " + next.name;
      ExpectMatches(acc.region, acc.mask, acc.name);
      if (HasFailure()) return;
    }
  }
}

TEST(RegionOffset, MovesEveryPixel) {
  Shapes shapes(77);
  for (int i = 0; i < 150; ++i) {
    Shape s = shapes.Any();
    const std::int32_t dx = shapes.Uniform(-30, 30), dy = shapes.Uniform(-30, 30);
    s.region.Offset(dx, dy);
    // Compare only where the unmoved pixel is inside the window too.
    int wrong = 0;
    for (std::int32_t y = kWindow.top; y < kWindow.bottom && wrong < 3; ++y) {
      for (std::int32_t x = kWindow.left; x < kWindow.right && wrong < 3; ++x) {
        if (!kWindow.Contains(x - dx, y - dy)) continue;
        if (s.region.Contains(x, y) != (s.mask.At(x - dx, y - dy) != 0)) {
          ADD_FAILURE() << s.name << " moved by " << dx << "," << dy << " at " << x << "," << y;
          ++wrong;
        }
      }
    }
    ExpectCanonical(s.region);
    if (HasFailure()) return;
  }
}

// --- Rectangle lists and banded pieces ---------------------------------------------------

// The window's pixels of the rectangles (each normalised), set one by one.
Mask Painted(const std::vector<Rect>& rects) {
  Mask m;
  for (const Rect& r : rects) {
    const Rect n = r.Normalized();
    for (std::int32_t y = std::max(n.top, kWindow.top); y < std::min(n.bottom, kWindow.bottom);
         ++y) {
      for (std::int32_t x = std::max(n.left, kWindow.left); x < std::min(n.right, kWindow.right);
           ++x) {
        m.At(x, y) = 1;
      }
    }
  }
  return m;
}

// Rectangle lists shaped like the styles' passes: long thin bars across the window, thin
// columns down it and small cells, in any mix, all against the per-pixel union.
struct PieceMix {
  const char* name;
  int bars, columns, cells;
};

class RegionFromRectsMix : public ::testing::TestWithParam<PieceMix> {};

TEST_P(RegionFromRectsMix, MatchesTheUnion) {
  const PieceMix mix = GetParam();
  Shapes shapes(4000 + static_cast<std::uint32_t>(mix.bars * 97 + mix.columns * 13 + mix.cells));
  for (int i = 0; i < 80; ++i) {
    std::vector<Rect> rects;
    const std::int32_t thick = shapes.Uniform(1, 6);
    for (int k = shapes.Uniform(0, mix.bars); k > 0; --k) {
      const std::int32_t y = shapes.Uniform(-24, 100);
      rects.push_back({shapes.Uniform(-30, 50), y, shapes.Uniform(40, 120), y + thick});
    }
    for (int k = shapes.Uniform(0, mix.columns); k > 0; --k) {
      const std::int32_t x = shapes.Uniform(-24, 100);
      rects.push_back({x, shapes.Uniform(-30, 50), x + thick, shapes.Uniform(40, 120)});
    }
    for (int k = shapes.Uniform(0, mix.cells); k > 0; --k) {
      const std::int32_t x = shapes.Uniform(-24, 100), y = shapes.Uniform(-24, 100);
      rects.push_back({x, y, x + shapes.Uniform(-4, 4), y + shapes.Uniform(-4, 4)});
    }
    ExpectMatches(Region::FromRects(rects), Painted(rects),
                  std::string(mix.name) + " #" + std::to_string(i));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, RegionFromRectsMix,
                         ::testing::Values(PieceMix{"bars", 40, 0, 0},
                                           PieceMix{"columns", 0, 80, 0},
                                           PieceMix{"cells", 0, 0, 300},
                                           PieceMix{"bars_and_columns", 30, 80, 0},
                                           PieceMix{"everything", 20, 40, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rectangles scattered over the whole coordinate range, beyond what a mask can hold: the
// list in one call equals the rectangles joined one by one.
TEST(RegionFromRects, FarApartRectanglesEqualPairwiseUnions) {
  std::mt19937 rng(31337);
  auto coord = [&](std::int32_t spread) {
    return std::uniform_int_distribution<std::int32_t>(-spread, spread)(rng);
  };
  for (int i = 0; i < 100; ++i) {
    std::vector<Rect> rects(static_cast<std::size_t>(coord(20) + 21));
    for (Rect& r : rects) {
      // Mostly far apart, some near the origin so that they overlap, a few beyond the limit.
      const std::int32_t spread = i % 3 == 0 ? 60 : (i % 3 == 1 ? Region::kCoordLimit : 1 << 30);
      const std::int32_t x = coord(spread), y = coord(spread);
      r = {x, y, x + coord(1 << 20), y + coord(40)};
    }
    Region joined;
    for (const Rect& r : rects) joined |= Region::FromRect(r);
    const Region at_once = Region::FromRects(rects);
    ExpectCanonical(at_once);
    EXPECT_EQ(at_once, joined) << "list #" << i;
    if (HasFailure()) return;
  }
}

// Pieces put into bands fixed in advance, in order or not, against the per-pixel union of
// the rectangles they stand for.
TEST(BandedRegionBuilder, MatchesTheUnionOfItsPieces) {
  Shapes shapes(8080);
  for (int i = 0; i < 300; ++i) {
    std::vector<std::int32_t> edges(static_cast<std::size_t>(shapes.Uniform(1, 12)));
    std::int32_t y = shapes.Uniform(-30, 20);
    for (std::int32_t& e : edges) {
      e = y;
      y += shapes.Uniform(0, 15);  // bands of no rows too
    }
    BandedRegionBuilder builder(edges);
    ASSERT_EQ(builder.BandCount(), edges.size() - 1);
    std::vector<Rect> rects;
    const bool in_order = i % 2 == 0;
    std::int32_t x = -30;
    for (int k = shapes.Uniform(0, 60); k > 0 && builder.BandCount() > 0; --k) {
      const std::size_t band = static_cast<std::size_t>(
          shapes.Uniform(0, static_cast<std::int32_t>(builder.BandCount()) - 1));
      const std::int32_t left = in_order ? (x += shapes.Uniform(0, 4)) : shapes.Coord();
      const std::int32_t right = left + shapes.Uniform(-2, 12);
      builder.Add(band, left, right);
      if (left < right) rects.push_back({left, edges[band], right, edges[band + 1]});
    }
    ExpectMatches(builder.Build(), Painted(rects), "banded #" + std::to_string(i));
    if (HasFailure()) return;
  }
}

TEST(BandedRegionBuilder, RejectsDecreasingEdgesAndUnknownBands) {
  EXPECT_THROW(BandedRegionBuilder(std::vector<std::int32_t>{0, 5, 4}), std::invalid_argument);
  BandedRegionBuilder builder(std::vector<std::int32_t>{0, 5, 5, 9});
  EXPECT_THROW(builder.Add(3, 0, 1), std::out_of_range);
  builder.Add(1, 0, 10);  // a band without rows keeps nothing
  builder.Add(2, 2, 4);
  builder.Add(0, 6, 8);
  builder.Add(0, 0, 3);
  builder.Add(0, 3, 6);  // touches both neighbours: one span
  EXPECT_EQ(builder.Build(), Region::FromRect({0, 0, 8, 5}) | Region::FromRect({2, 5, 4, 9}));
  EXPECT_TRUE(BandedRegionBuilder(std::vector<std::int32_t>{}).Build().Empty());
}

// --- Fixed cases -----------------------------------------------------------------------

std::vector<std::string> Picture(const Region& r, const Rect& area) {
  std::vector<std::string> rows;
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::string row;
    for (std::int32_t x = area.left; x < area.right; ++x) row += r.Contains(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(RegionFixed, SmallEllipsesAndCorners) {
  // A 4x4 circle: the corner pixels' centres lie at (1.5/2)^2 * 2 = 1.125 > 1.
  EXPECT_EQ(Picture(Region::Ellipse({0, 0, 4, 4}), {0, 0, 4, 4}),
            (std::vector<std::string>{".##.", "####", "####", ".##."}));
  // One pixel wide or high: the row or column through the centre.
  EXPECT_EQ(Picture(Region::Ellipse({0, 0, 1, 3}), {0, 0, 1, 3}),
            (std::vector<std::string>{"#", "#", "#"}));
  EXPECT_TRUE(Region::Ellipse({0, 0, 0, 5}).Empty());
  EXPECT_TRUE(Region::Ellipse({3, 3, 3, 3}).Empty());
  // Corner ellipse of 0 gives the rectangle; as large as the box gives the ellipse.
  EXPECT_EQ(Region::RoundRect({0, 0, 9, 7}, 0, 5), Region::FromRect({0, 0, 9, 7}));
  EXPECT_EQ(Region::RoundRect({0, 0, 9, 7}, 9, 7), Region::Ellipse({0, 0, 9, 7}));
  EXPECT_EQ(Region::RoundRect({0, 0, 9, 7}, 500, 500), Region::Ellipse({0, 0, 9, 7}));
  EXPECT_EQ(Region::RoundRect({9, 7, 0, 0}, -4, -4), Region::RoundRect({0, 0, 9, 7}, 4, 4));
  EXPECT_EQ(Picture(Region::RoundRect({0, 0, 6, 4}, 4, 4), {0, 0, 6, 4}),
            (std::vector<std::string>{".####.", "######", "######", ".####."}));
}

TEST(RegionFixed, TriangleEdgesFollowTheCentreRule) {
  // Centres on the slanted edge, (1.5, 2.5) for one, have the inside to their left: out.
  EXPECT_EQ(Picture(Region::Polygon(std::vector<Point>{{0, 0}, {4, 0}, {0, 4}}), {0, 0, 4, 4}),
            (std::vector<std::string>{"###.", "##..", "#...", "...."}));
  // The mirrored triangle: now the inside is to the right of the slanted edge: in.
  EXPECT_EQ(Picture(Region::Polygon(std::vector<Point>{{4, 0}, {0, 0}, {4, 4}}), {0, 0, 4, 4}),
            (std::vector<std::string>{"####", ".###", "..##", "...#"}));
  // Two triangles sharing the diagonal tile the square without overlap.
  const Region a = Region::Polygon(std::vector<Point>{{0, 0}, {8, 0}, {0, 8}});
  const Region b = Region::Polygon(std::vector<Point>{{8, 0}, {8, 8}, {0, 8}});
  EXPECT_TRUE((a & b).Empty());
  EXPECT_EQ(a | b, Region::FromRect({0, 0, 8, 8}));
}

TEST(RegionFixed, DegeneratePolygonsAreEmpty) {
  const std::vector<std::vector<Point>> cases = {
      {},
      {{1, 1}},
      {{1, 1}, {20, 20}},
      {{0, 0}, {10, 10}, {5, 5}},            // collinear
      {{3, 3}, {3, 3}, {3, 3}, {3, 3}},      // one point
      {{0, 0}, {10, 0}, {20, 0}},            // flat
      {{0, 0}, {10, 10}, {0, 0}, {10, 10}},  // an edge walked back and forth
  };
  for (const auto& pts : cases) {
    EXPECT_TRUE(Region::Polygon(pts).Empty()) << pts.size() << " points";
  }
}

TEST(RegionFixed, WindingFillKeepsOverlapsAndHoles) {
  // A pentagram drawn in one stroke: its centre has winding 2 and stays filled.
  const std::vector<Point> star = {{50, 0}, {79, 90}, {2, 34}, {98, 34}, {21, 90}};
  EXPECT_TRUE(Region::Polygon(star).Contains(50, 45));
  // Two squares in the same direction add up; in opposite directions they cancel.
  const std::vector<Point> two = {{0, 0}, {10, 0}, {10, 10}, {0, 10},
                                  {5, 5}, {15, 5}, {15, 15}, {5, 15}};
  const std::vector<std::int32_t> counts = {4, 4};
  EXPECT_EQ(Region::PolyPolygon(two, counts),
            Region::FromRect({0, 0, 10, 10}) | Region::FromRect({5, 5, 15, 15}));
  const std::vector<Point> hole = {{0, 0}, {10, 0}, {10, 10}, {0, 10},
                                   {3, 3}, {3, 7},  {7, 7},   {7, 3}};
  EXPECT_EQ(Region::PolyPolygon(hole, counts),
            Region::FromRect({0, 0, 10, 10}) - Region::FromRect({3, 3, 7, 7}));
  EXPECT_THROW(Region::PolyPolygon(two, std::vector<std::int32_t>{4, 5}), std::invalid_argument);
}

TEST(RegionFixed, EmptyAndInvertedRectangles) {
  EXPECT_TRUE(Region().Empty());
  EXPECT_EQ(Region().Bounds(), Rect{});
  EXPECT_TRUE(Region::FromRect({5, 5, 5, 9}).Empty());
  EXPECT_EQ(Region::FromRect({10, 8, 2, 3}).Bounds(), (Rect{2, 3, 10, 8}));
  EXPECT_TRUE(Region::FromRects({}).Empty());
  const Region r = Region::FromRect({0, 0, 10, 10});
  EXPECT_TRUE((r - r).Empty());
  EXPECT_TRUE((r ^ r).Empty());
  EXPECT_TRUE((r & Region::FromRect({10, 0, 20, 10})).Empty());  // touching only
  EXPECT_EQ(r | Region::FromRect({10, 0, 20, 10}), Region::FromRect({0, 0, 20, 10}));
  EXPECT_EQ(r | Region(), r);
  EXPECT_EQ(Region() - r, Region());
  // Adjacent bands with equal spans merge, so equal pixel sets compare equal.
  EXPECT_EQ(Region::FromRect({0, 0, 4, 2}) | Region::FromRect({0, 2, 4, 4}),
            Region::FromRect({0, 0, 4, 4}));
  EXPECT_EQ((Region::FromRect({0, 0, 4, 4}) | Region::FromRect({0, 2, 4, 4})).BandCount(), 1u);
}

TEST(RegionFixed, HugeCoordinatesAreClampedAndExact) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(Region::FromRect({kMin, kMin, kMax, kMax}).Bounds(), Region::kWorld);
  EXPECT_TRUE(Region::FromRect({kMax - 5, 0, kMax, 10}).Empty());  // beyond the limit
  Region far = Region::FromRect({0, 0, 10, 10});
  far.Offset(kMax, 0);
  EXPECT_TRUE(far.Empty());
  // A circle of radius 2^26 around the origin: on the row y = 0 (centre 0.5) the last
  // pixel inside is x = 2^26 - 1, because (2x + 1)^2 + 1 <= 2^54 ends at 2x + 1 = 2^27 - 1.
  constexpr std::int32_t r = 1 << 26;
  const Region circle = Region::Ellipse({-r, -r, r, r}, {r - 8, -2, r + 8, 2});
  ASSERT_EQ(circle.BandCount(), 1u);  // rows -2..1 are symmetric about y = 0
  EXPECT_EQ(circle.Bounds(), (Rect{r - 8, -2, r, 2}));
  // The top row of the same circle: the centre line y = -r + 0.5 meets it where
  // (2x + 1)^2 <= 2^54 - (2^27 - 1)^2 = 2^28 - 1, so |2x + 1| <= 16383: x from -8192 to 8191.
  const Region top = Region::Ellipse({-r, -r, r, r}, {-r, -r, r, -r + 1});
  EXPECT_EQ(top.Bounds(), (Rect{-8192, -r, 8192, -r + 1}));
  // A large polygon limited to a small window.
  const std::vector<Point> tri = {{kMin, kMin}, {kMax, 0}, {kMin, kMax}};
  EXPECT_EQ(Region::Polygon(tri, {-10, -10, 10, 10}), Region::FromRect({-10, -10, 10, 10}));
}

TEST(RegionFixed, ManyRectanglesInOneCall) {
  // A checkerboard of 100x100 cells of 3x3 pixels: 5000 rectangles.
  std::vector<Rect> cells;
  for (std::int32_t y = 0; y < 100; ++y) {
    for (std::int32_t x = y % 2; x < 100; x += 2)
      cells.push_back({3 * x, 3 * y, 3 * x + 3, 3 * y + 3});
  }
  const Region r = Region::FromRects(cells);
  EXPECT_EQ(r.BandCount(), 100u);
  EXPECT_EQ(r.SpanCount(), 5000u);
  EXPECT_TRUE(r.Contains(0, 0));
  EXPECT_FALSE(r.Contains(3, 0));
  EXPECT_TRUE(r.Contains(3, 3));
  EXPECT_EQ(r.Bounds(), (Rect{0, 0, 300, 300}));
}

}  // namespace
}  // namespace velora::transitions
