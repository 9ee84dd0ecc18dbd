// The catalog procedures that reveal the new picture through a region, and the motion
// effects.
#include "transitions/catalog_procs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "transitions/catalog_pixels.h"
#include "transitions/catalog_regions.h"
#include "transitions/reveal.h"

namespace velora::transitions {

namespace {

// Turns the progress of a transition, in percent, and the extents X and Y into one frame, in which
// part of the canvas shows the new picture. RectListReveal and ShapeReveal unpack a shape selector
// and direction flags from the variant, build a region and pass it to RevealThrough, which draws
// the picture clipped to it; Motion copies bands directly instead. Nothing is kept here between
// calls, so random choices must come from the seed to stay the same from frame to frame. The table
// at the end binds style numbers to procedures and variants, and a compile-time check guards its
// order.
constexpr double kPi = std::numbers::pi;

Rect FrameOf(const EffectArgs& a) {
  return {0, 0, a.W, a.H};
}

// ---- Rectangle lists ----

// Bands across the whole frame: columns [lo, hi) when stepping along x, rows when
// stepping along y.
struct Lane {
  bool along_y;
  std::int32_t W;
  std::int32_t H;

  std::int32_t Length() const { return along_y ? H : W; }
  // The bounds are passed on unclipped. Callers rely on this for bands that overhang the frame at
  // either end.
  void Add(TComplexRegion& list, std::int32_t lo, std::int32_t hi) const {
    if (along_y) {
      list.AddRect(0, lo, W, hi);
    } else {
      list.AddRect(lo, 0, hi, H);
    }
  }
};

// Cells of a fixed grid, each shown when its draw falls below the progress; the same
// seed for every frame of a transition makes the shown set only grow.
void AddRandomSquares(const EffectArgs& a, TComplexRegion& list) {
  RandomStateGuard saved;
  // Seeding must come before the first draw. The order of the loops, and one draw per cell whether
  // shown or not, are part of the pattern: changing either gives cells other thresholds.
  SharedRandom::Seed(a.seed);
  // Even and at least 2, so the loops advance on tiny frames too. For 640 x 480 it is (480 / 50) *
  // 2 + 2 = 20, a grid of 32 by 24 cells.
  const std::int32_t cell = (std::min(a.W, a.H) / 50) * 2 + 2;
  for (std::int32_t x = 0; x < a.W; x += cell) {
    for (std::int32_t y = 0; y < a.H; y += cell) {
      if (Random(100) < a.progress) list.AddRect(x, y, x + cell, y + cell);
    }
  }
}

// Slats of pitch 2n grow from their centre lines to both sides. For a length of 360, n is 10 and
// the step 20; at progress 50 half is 5 and the first slat covers [5, 15), at 100 it covers [0,
// 20) and meets the next one.
void AddBlind(const EffectArgs& a, const Lane& lane, TComplexRegion& list) {
  const std::int32_t length = lane.Length();
  const std::int32_t n = length / 40 + 1;
  const std::int32_t half = MulDiv(n, a.progress, 100);
  // Equals 2 * n, which is what makes neighbouring slats touch exactly at progress 100; change
  // both formulas together.
  const std::int32_t step = (length / 40) * 2 + 2;
  for (std::int32_t x = 0; x < length; x += step) lane.Add(list, x + n - half, x + n + half);
}

// Slats with the period of the extent, so their pattern changes with the progress.
void AddUnevenBlind(const EffectArgs& a, const Lane& lane, bool from_end, TComplexRegion& list) {
  const std::int32_t period = lane.along_y ? a.Y : a.X;
  // A period of zero, as with an extent that has not begun to grow, would keep the loops below
  // from advancing.
  if (period <= 0) return;
  const std::int32_t width = MulDiv(period, a.progress, 100);
  const std::int32_t length = lane.Length();
  // The slats are anchored to the edge they start from. With length 200, period 50 and progress 50
  // the width is 25: from the end the slats are [175, 200), [125, 150) and so on, from the start
  // [0, 25), [50, 75) and so on.
  if (from_end) {
    for (std::int32_t x = length; x > 0; x -= period) lane.Add(list, x - width, x);
  } else {
    for (std::int32_t x = 0; x < length; x += period) lane.Add(list, x, x + width);
  }
}

// Thin stripes across the lane, one every three stripe heights, then the uneven blind.
void AddRectangles(const EffectArgs& a, const Lane& lane, bool from_end, TComplexRegion& list) {
  const Lane across{!lane.along_y, a.W, a.H};
  const std::int32_t period = lane.along_y ? a.Y : a.X;
  const std::int32_t s = across.Length() / 20;
  // The loop below steps by 3 * s, so a frame less than 20 pixels across must leave here; it would
  // not end otherwise.
  if (period <= 0 || s <= 0) return;
  const std::int32_t half = MulDiv(s, a.progress, 100);
  // At progress 100 a stripe is 2 * s thick in a pitch of 3 * s, so the stripes leave gaps and the
  // uneven blind has to fill them. With 200 across, s is 10 and the stripes inside the frame are
  // centred on 20, 50, 80 and so on.
  for (std::int32_t y = -s; y < across.Length(); y += 3 * s) across.Add(list, y - half, y + half);
  AddUnevenBlind(a, lane, from_end, list);
}

// Squares on a grid of pitch 2n grow from their cells' centres. With a shorter side of 95, n is
// 10: at progress 50 the first square is (5, 5, 15, 15), at 100 it is (0, 0, 20, 20) and the
// squares join without gaps.
void AddRectangularShred(const EffectArgs& a, TComplexRegion& list) {
  const std::int32_t n = std::min(a.W, a.H) / 10 + 1;
  const std::int32_t half = MulDiv(n, a.progress, 100);
  for (std::int32_t x = 0; x < a.W; x += 2 * n) {
    for (std::int32_t y = 0; y < a.H; y += 2 * n) {
      list.AddRect(x + n - half, y + n - half, x + n + half, y + n + half);
    }
  }
}

// ---- Shapes ----

// The frame seen with x and y swapped (transposed) and the first coordinate counted
// from the far edge (mirrored), so that one description of a shape serves every
// direction of its family. W, H, X, Y are the sizes in that view.
struct Oriented {
  std::int32_t W;
  std::int32_t H;
  std::int32_t X;
  std::int32_t Y;
  bool transposed;
  bool mirrored;

  // Looks at kAlongY and kFromEnd and ignores the other flags, so callers may pass kInverse along
  // and handle it themselves. A 200 x 100 frame seen with kAlongY has W = 100 and H = 200, and X
  // and Y change places as well.
  Oriented(const EffectArgs& a, std::int32_t flags)
      : W((flags & kAlongY) ? a.H : a.W),
        H((flags & kAlongY) ? a.W : a.H),
        X((flags & kAlongY) ? a.Y : a.X),
        Y((flags & kAlongY) ? a.X : a.Y),
        transposed((flags & kAlongY) != 0),
        mirrored((flags & kFromEnd) != 0) {}

  Point At(std::int32_t u, std::int32_t v) const {
    // Mirroring comes before the swap because u is measured along this view's W. In a 200 x 100
    // frame with both flags, At(10, 30) first turns u into 100 - 10 = 90 and then gives the point
    // x = 30, y = 90, ten rows up from the bottom.
    if (mirrored) u = W - u;
    return transposed ? Point{v, u} : Point{u, v};
  }
  // The same view from the opposite edge; sizes stay as they are, so a shape built with both is
  // symmetric.
  Oriented Mirrored() const {
    Oriented m = *this;
    m.mirrored = !m.mirrored;
    return m;
  }
};

Region Polygon(std::initializer_list<Point> points, const Rect& limit) {
  // The span looks into the list's own array, which lives until the calling expression ends, long
  // enough for this call.
  return Region::Polygon(std::span<const Point>(points.begin(), points.size()), limit);
}

// A triangle with its base on the near edge, centred across, its tip `depth` inside.
Region VTriangle(const Oriented& o, std::int32_t depth, std::int32_t spread, const Rect& limit) {
  const std::int32_t mid = o.H / 2;
  // The spread is half the base. With H = 100, depth 80 and spread 25 the corners are (0, 25),
  // (80, 50) and (0, 75) in the view's coordinates. Depth and spread may exceed the frame; the
  // limit is there for that.
  return Polygon({o.At(0, mid - spread), o.At(depth, mid), o.At(0, mid + spread)}, limit);
}

// (cx - rx, cy), (cx, cy - ry), (cx + rx, cy), (cx, cy + ry).
std::array<Point, 4> DiamondPoints(std::int32_t cx, std::int32_t cy, std::int32_t rx,
                                   std::int32_t ry) {
  // The order left, top, right, bottom is the same for every diamond with positive radii, which
  // gives them one winding; DiamondShred depends on it when it puts many into one polygon set.
  return {{{cx - rx, cy}, {cx, cy - ry}, {cx + rx, cy}, {cx, cy + ry}}};
}
Region Diamond(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry,
               const Rect& limit) {
  return Region::Polygon(DiamondPoints(cx, cy, rx, ry), limit);
}

// One full turn over the transition, its sense chosen by the seed's parity.
double TurnAngle(const EffectArgs& a) {
  const double theta = a.progress * kPi / 50;
  // The sense hangs on the seed rather than on a fresh draw, since a change between frames would
  // make the shape jump. Progress 25 gives a quarter turn, kPi / 2 or -kPi / 2.
  return (a.seed & 1u) ? -theta : theta;
}

Region RotatingShape(const EffectArgs& a, Shape kind, const Rect& frame) {
  const std::int32_t wh = a.W / 2, hh = a.H / 2, xh = a.X / 2, yh = a.Y / 2;
  std::vector<Point> points;
  if (kind == Shape::kRotatingStar) {
    // Tips and inner corners alternate around the centre. For 200 x 100 with X = 40 and Y = 20 the
    // side tips are at (20, 50) and (180, 50), and the first inner corner is at (80, 40). With the
    // extents at full size the inner corners reach the frame's corners, so the star then covers
    // it.
    points = {{wh - 2 * a.X, hh}, {wh - xh, hh - yh}, {wh, hh - 2 * a.Y}, {wh + xh, hh - yh},
              {wh + 2 * a.X, hh}, {wh + xh, hh + yh}, {wh, hh + 2 * a.Y}, {wh - xh, hh + yh}};
  } else {
    points = {{wh - xh, hh - yh}, {wh + xh, hh - yh}, {wh + xh, hh + yh}, {wh - xh, hh + yh}};
  }
  if (kind == Shape::kSpiralRect) {
    // The pivot moves with the extents instead of staying at the centre, which bends the path into
    // a spiral. At progress 100 the turn is complete, so the rectangle is back around the centre
    // wherever the pivot lies.
    RotatePoints(points, a.X, a.Y, TurnAngle(a));
  } else {
    RotatePoints(points, wh, hh, TurnAngle(a));
  }
  return Region::Polygon(points, frame);
}

Region CircularShred(const EffectArgs& a, const Rect& frame) {
  const std::int32_t cell = std::min(a.W, a.H) / 10 + 1;
  // Reaches 1.5 cells at progress 100, because a circle must pass the corners of its square, about
  // 1.42 cells away. With cell 10 the radius ends at 15 against a corner distance of 14.2; a
  // radius of one cell would leave the corners uncovered.
  const std::int32_t r = MulDiv(3 * cell, a.progress, 200);
  Region all;
  for (std::int32_t y = 0; y < a.H; y += 2 * cell) {
    Region row;
    for (std::int32_t x = 0; x < a.W; x += 2 * cell) {
      // Circles overlap once r exceeds cell, so they must be joined by union; an exclusive or
      // would cut holes where they meet.
      row |= Region::Ellipse({x + cell - r, y + cell - r, x + cell + r, y + cell + r}, frame);
    }
    all |= row;
  }
  return all;
}

Region Zigzag(const EffectArgs& a, std::int32_t flags, const Rect& frame) {
  const Oriented o(a, flags & kAlongY);
  const std::int32_t s = o.W / 10;
  // Half the band's thickness. The first term makes up for the depth of the teeth: with H = 200,
  // progress 100 and Y = 200 it is 20 + 100 = 120, so the upper edge runs between 0 and -40 and
  // the lower between 200 and 240, and no notch stays inside the frame.
  const std::int32_t c = MulDiv(o.H / 10, a.progress, 100) + o.Y / 2;
  const std::int32_t u = o.H / 2 + o.H / 10;
  const std::int32_t v = o.H / 2 - o.H / 10;
  std::array<Point, 24> points;
  // Twelve corners make eleven steps of W / 10, one more than ten to cover the rounding: W = 109
  // gives s = 10 and an end at 110. This reaches the far edge for W of 90 or more.
  for (std::int32_t k = 0; k < 12; ++k) {
    const std::int32_t edge = (k % 2 == 0) ? u : v;
    points[static_cast<std::size_t>(k)] = o.At(k * s, edge - c);
    // The lower edge is stored backwards from the end of the array, so the outline runs out along
    // one edge and back along the other as a single closed loop.
    points[static_cast<std::size_t>(23 - k)] = o.At(k * s, edge + c);
  }
  return Region::Polygon(points, frame);
}

// Diamonds of one orientation: their windings add up, so one polygon set gives the union.
Region DiamondShred(const EffectArgs& a, const Rect& frame) {
  const std::int32_t g = std::min(a.W, a.H) / 10 + 1;
  // Goes up to 2 * g, twice the half pitch, since a diamond reaches the corner of its square only
  // then. With g = 10 the tips touch at progress 50 (r = 10), and at 100 (r = 20) the diamonds
  // cover the grid.
  const std::int32_t r = MulDiv(g, a.progress, 50);
  std::vector<Point> points;
  // Tests the near edge of the cell, not its centre, so a cell only partly inside the frame still
  // gets its diamond.
  for (std::int32_t y = g; y - g < a.H; y += 2 * g) {
    for (std::int32_t x = g; x - g < a.W; x += 2 * g) {
      const std::array<Point, 4> d = DiamondPoints(x, y, r, r);
      points.insert(points.end(), d.begin(), d.end());
    }
  }
  // One entry of 4 per diamond. The parentheses matter: they mean a count and a value, where
  // braces would ask for a list of two numbers.
  const std::vector<std::int32_t> counts(points.size() / 4, 4);
  return Region::PolyPolygon(points, counts, frame);
}

Region ShapeRegion(const EffectArgs& a, Shape kind, std::int32_t flags) {
  const Rect frame = FrameOf(a);
  const std::int32_t wh = a.W / 2, hh = a.H / 2, xh = a.X / 2, yh = a.Y / 2;
  switch (kind) {
    case Shape::kSweep: {
      // Half the diagonal, rounded up, so that the sector reaches into the corners: 80 x 60 gives
      // hypot(40, 30) = 50.
      const auto radius = static_cast<std::int32_t>(std::ceil(std::hypot(wh, hh)));
      const double turn = a.progress * kPi / 50;
      // The end ray starts at -kPi / 2 and moves a full circle: at progress 25 it stands at 0, or
      // at -kPi with kInverse. At 0 and 100 it points the same way as the fixed ray, so the angles
      // alone cannot tell nothing from everything; the progress is passed as well.
      const double end = ((flags & kInverse) ? -turn : turn) - kPi / 2;
      return CreateSectorRegion(wh, hh, radius, a.progress, end, -kPi / 2, frame);
    }
    case Shape::kRotatingRect:
    case Shape::kRotatingStar:
    case Shape::kSpiralRect:
      return RotatingShape(a, kind, frame);
    case Shape::kCircularShred:
      return CircularShred(a, frame);
    case Shape::kRevealV: {
      const Oriented o(a, flags);
      // A single triangle needs twice the extent in depth. With X = W and Y = H it is still H / 2
      // wide to each side of the middle at the far edge, just enough to fill the frame.
      return VTriangle(o, 2 * o.X, o.Y, frame);
    }
    case Shape::kBowTie: {
      // kFromEnd is masked out, as both sides are drawn anyway. Two facing triangles need to fill
      // just half the frame each, so a depth of X is enough when X = W and Y = H; kInverse makes
      // them reach twice as far.
      const Oriented o(a, flags & kAlongY);
      const std::int32_t depth = (flags & kInverse) ? 2 * o.X : o.X;
      return VTriangle(o, depth, o.Y, frame) | VTriangle(o.Mirrored(), depth, o.Y, frame);
    }
    case Shape::kDiagonalCross: {
      const Oriented across(a, 0), down(a, kAlongY);
      const std::array<Oriented, 4> sides{across, across.Mirrored(), down, down.Mirrored()};
      if (flags & kInverse) {
        // Gaps between the frame's edges and the extents, closing as they shrink.
        Region r = Region::FromRect(frame);
        // The exclusive or removes a triangle from the frame. This works because, for extents
        // between zero and the frame's size, each triangle stays in its own quarter between the
        // diagonals; where two overlapped, the area would come back. Extents of zero leave next to
        // nothing, full extents the whole frame.
        for (const Oriented& o : sides) r ^= VTriangle(o, (o.W - o.X) / 2, (o.H - o.Y) / 2, frame);
        return r;
      }
      Region r;
      // At full extents each triangle has a whole edge as its base and its tip in the centre, so
      // the four together fill the frame.
      for (const Oriented& o : sides) r |= VTriangle(o, o.X / 2, o.Y / 2, frame);
      return r;
    }
    case Shape::kZigzag:
      return Zigzag(a, flags, frame);
    case Shape::kDiamondShred:
      return DiamondShred(a, frame);
    case Shape::kRevealDiamond:
      if (flags & kInverse) {
        // The part of the frame outside the diamond. With X = Y = 0 the radii are twice the half
        // sizes, the diamond covers the frame and nothing is revealed; as the extents grow it
        // shrinks towards the centre.
        return Region::FromRect(frame) ^ Diamond(wh, hh, 2 * wh - a.X, 2 * hh - a.Y, frame);
      }
      return Diamond(wh, hh, a.X, a.Y, frame);
    case Shape::kDiagonalBox:
      // The ring between two diamonds, the inner one lying within the outer. For 200 x 100 with X
      // = 40 and Y = 20 the radii are (120, 60) and (80, 40). Zero extents make both equal and the
      // ring empty; at full size the outer covers the frame and the inner vanishes.
      return Diamond(wh, hh, wh + xh, hh + yh, frame) ^ Diamond(wh, hh, wh - xh, hh - yh, frame);
  }
  // An unlisted kind gives an empty region, which as a clip lets no pixel of the picture through.
  return {};
}

}  // namespace

void RectListReveal(const EffectArgs& args, FrameOut&) {
  if (!args.Between()) return;
  const std::int32_t variant = args.variant;
  const Lane lane{(variant & kAlongY) != 0, args.W, args.H};
  const bool from_end = (variant & kFromEnd) != 0;
  TComplexRegion list;
  switch (static_cast<RectList>(variant >> 8)) {
    case RectList::kRandomSquares:
      AddRandomSquares(args, list);
      break;
    case RectList::kBlind:
      AddBlind(args, lane, list);
      break;
    case RectList::kUnevenBlind:
      AddUnevenBlind(args, lane, from_end, list);
      break;
    case RectList::kRectangularShred:
      AddRectangularShred(args, list);
      break;
    case RectList::kRectangles:
      AddRectangles(args, lane, from_end, list);
      break;
  }
  if (std::optional<Region> region = list.CreateRegion())
    RevealThrough(args.screen, args.picture, std::move(*region));
}

void ShapeReveal(const EffectArgs& args, FrameOut&) {
  if (!args.Between()) return;
  RevealThrough(args.screen, args.picture,
                ShapeRegion(args, static_cast<Shape>(args.variant >> 8), args.variant & 0xFF));
}

void Motion(const EffectArgs& args, FrameOut&) {
  if (!args.Between()) return;
  const std::int32_t variant = args.variant;
  const bool along_y = (variant & kAlongY) != 0;
  const bool mirrored = (variant & kFromEnd) != 0;
  const bool squeeze = (variant & kInverse) != 0;
  const std::int32_t length = along_y ? args.H : args.W;
  const std::int32_t e = along_y ? args.Y : args.X;
  // [lo, hi) along the axis and the whole frame across it, counted from the far edge
  // when mirrored.
  const auto band = [&](std::int32_t lo, std::int32_t hi) {
    if (mirrored) {
      const std::int32_t near = length - hi;
      hi = length - lo;
      lo = near;
    }
    return along_y ? Rect{0, lo, args.W, hi} : Rect{lo, 0, hi, args.H};
  };
  // The canvas copies from itself as if the old image had been set aside first.
  args.screen.CopyRect(band(e, length), args.screen.View(), band(0, squeeze ? length : length - e));
  args.screen.CopyRect(band(0, e), args.picture.View(), band(length - e, length));
}

}  // namespace velora::transitions
