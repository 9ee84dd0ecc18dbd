// The rectangle family: each frame copies a source rectangle of the new picture into a
// destination rectangle of the screen, stretching, after up to three partial copies that
// are drawn at every progress value. The members are rows of one constant table whose
// coordinates are written as sums of the frame's sizes, evaluated by one function.
#include "transitions/rect_styles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "transitions/blit.h"

namespace velora::transitions {

namespace {

// The sizes a coordinate is made of: the frame's size and extents, their halves, the
// halves of their sums and differences, a twentieth of the frame, and the roll width of
// the unroll styles along each axis.
enum Term : std::size_t {
  kW,
  kH,
  kX,
  kY,
  kWh,
  kHh,
  kXh,
  kYh,
  kHalfWminusX,
  kHalfHminusY,
  kHalfWplusX,
  kHalfHplusY,
  kW20,
  kH20,
  kRollX,
  kRollY,
  kTermCount,
};

// A coordinate: a constant plus each term times a small factor.
struct Coord {
  std::array<std::int8_t, kTermCount> factor{};
  std::int32_t constant = 0;

  constexpr Coord() = default;
  constexpr Coord(std::int32_t c) : constant(c) {}  // NOLINT: rows write plain numbers
  static constexpr Coord Of(Term t) {
    Coord c;
    c.factor[t] = 1;
    return c;
  }
  friend constexpr bool operator==(const Coord&, const Coord&) = default;
};

constexpr Coord operator+(Coord a, const Coord& b) {
  for (std::size_t i = 0; i < kTermCount; ++i)
    a.factor[i] = static_cast<std::int8_t>(a.factor[i] + b.factor[i]);
  a.constant += b.constant;
  return a;
}
constexpr Coord operator*(std::int32_t k, Coord a) {
  for (std::int8_t& f : a.factor) f = static_cast<std::int8_t>(k * f);
  a.constant *= k;
  return a;
}
constexpr Coord operator-(const Coord& a, const Coord& b) {
  return a + (-1) * b;
}

constexpr Coord W = Coord::Of(kW), H = Coord::Of(kH), X = Coord::Of(kX), Y = Coord::Of(kY);
constexpr Coord Wh = Coord::Of(kWh), Hh = Coord::Of(kHh), Xh = Coord::Of(kXh), Yh = Coord::Of(kYh);
constexpr Coord Rx = Coord::Of(kRollX), Ry = Coord::Of(kRollY);

// A division is one of the terms: (W - X) / 2, W / 20 and the like. Any other does not
// evaluate, so a table row that divides something else does not compile.
constexpr Coord operator/(const Coord& a, std::int32_t d) {
  struct Known {
    Coord dividend;
    std::int32_t divisor;
    Term term;
  };
  constexpr std::array<Known, 10> known = {{
      {W, 2, kWh},
      {H, 2, kHh},
      {X, 2, kXh},
      {Y, 2, kYh},
      {W - X, 2, kHalfWminusX},
      {H - Y, 2, kHalfHminusY},
      {W + X, 2, kHalfWplusX},
      {H + Y, 2, kHalfHplusY},
      {W, 20, kW20},
      {H, 20, kH20},
  }};
  for (const Known& k : known) {
    if (k.dividend == a && k.divisor == d) return Coord::Of(k.term);
    // (X - W) / 2 is -((W - X) / 2): the division truncates toward zero.
    if ((-1) * k.dividend == a && k.divisor == d) return (-1) * Coord::Of(k.term);
  }
  throw std::logic_error("a rectangle style divides what is not one of its terms");
}

struct CoordRect {
  Coord left, top, right, bottom;
};

// One copy of a row: destination, source, whether the source is clipped to the picture
// (the mirrored rolled strips), and whether the copy is there at all.
struct CopyForm {
  CoordRect dst;
  CoordRect src;
  bool clip_src = false;
  bool used = false;
};

// A rectangle of the new picture copied to the same place.
constexpr CopyForm InPlace(const CoordRect& r) {
  return {.dst = r, .src = r, .clip_src = false, .used = true};
}
// The whole picture squeezed into a rectangle.
constexpr CopyForm Squeezed(const CoordRect& d) {
  return {.dst = d, .src = {0, 0, W, H}, .clip_src = false, .used = true};
}
constexpr CopyForm Copy(const CoordRect& d, const CoordRect& s) {
  return {.dst = d, .src = s, .clip_src = false, .used = true};
}
// A rolled strip: S clipped to the picture and stretched mirrored into D, left to right
// or top to bottom, the mirrored destination reaching one pixel beyond D on both sides
// of that axis.
enum class Roll { kAcross, kDown };
constexpr CopyForm Rolled(const CoordRect& d, const CoordRect& s, Roll roll) {
  const CoordRect mirrored = roll == Roll::kAcross
                                 ? CoordRect{d.right + 1, d.top, d.left - 1, d.bottom}
                                 : CoordRect{d.left, d.bottom + 1, d.right, d.top - 1};
  return {.dst = mirrored, .src = s, .clip_src = true, .used = true};
}

// A member: the partial copies, drawn at every progress value, and the final copy, drawn
// between the first and the last frame.
struct RectangleStyle {
  std::array<CopyForm, 3> partial{};
  CopyForm copy;
};

// clang-format off
constexpr std::array<RectangleStyle, 57> kRectangleStyles = {{
    // Across: expand, slide in, reveal, expand in, from the middle.
    {.copy = Squeezed({W - X, 0, W, H})},
    {.copy = Squeezed({0, 0, X, H})},
    {.copy = Squeezed({W - X, 0, 2 * W - X, H})},
    {.copy = Squeezed({X - W, 0, X, H})},
    {.copy = InPlace({0, 0, X, H})},
    {.copy = InPlace({W - X, 0, W, H})},
    {.copy = Copy({0, 0, 2 * W - X, H}, {0, 0, X, H})},
    {.copy = Copy({X - W, 0, W, H}, {W - X, 0, W, H})},
    {.copy = Copy({X - W, 0, 2 * W - X, H}, {(W - X) / 2, 0, (W + X) / 2, H})},
    {.copy = Squeezed({(W - X) / 2, 0, (W + X) / 2, H})},
    {.copy = InPlace({(W - X) / 2, 0, (W + X) / 2, H})},
    // From both sides, unrolled, built up.
    {.partial = {InPlace({0, 0, Xh + 1, H})},
     .copy = InPlace({W - Xh - 1, 0, W, H})},
    {.partial = {Copy({0, 0, Xh + 1, H}, {0, 0, Wh + 1, H})},
     .copy = Copy({W - Xh - 1, 0, W, H}, {Wh, 0, W, H})},
    {.partial = {Rolled({X, 0, X + Rx, H}, {X + Rx, 0, X + 2 * Rx, H}, Roll::kAcross)},
     .copy = InPlace({0, 0, X, H})},
    {.partial = {Rolled({W - X - Rx, 0, W - X, H}, {W - X - 2 * Rx, 0, W - X - Rx, H},
                        Roll::kAcross)},
     .copy = InPlace({W - X, 0, W, H})},
    {.partial = {InPlace({0, 0, X, H})},
     .copy = Copy({X, 0, W, H}, {X, 0, X + W / 20, H})},
    {.partial = {InPlace({W - X, 0, W, H})},
     .copy = Copy({0, 0, W - X, H}, {W - X - W / 20, 0, W - X, H})},
    // Down: the same.
    {.copy = Squeezed({0, H - Y, W, H})},
    {.copy = Squeezed({0, 0, W, Y})},
    {.copy = Squeezed({0, H - Y, W, 2 * H - Y})},
    {.copy = Squeezed({0, Y - H, W, Y})},
    {.copy = InPlace({0, 0, W, Y})},
    {.copy = InPlace({0, H - Y, W, H})},
    {.copy = Copy({0, 0, W, 2 * H - Y}, {0, 0, W, Y})},
    {.copy = Copy({0, Y - H, W, H}, {0, H - Y, W, H})},
    {.copy = Copy({0, Y - H, W, 2 * H - Y}, {0, (H - Y) / 2, W, (H + Y) / 2})},
    {.copy = Squeezed({0, (H - Y) / 2, W, (H + Y) / 2})},
    {.copy = InPlace({0, (H - Y) / 2, W, (H + Y) / 2})},
    {.partial = {InPlace({0, 0, W, Yh + 1})},
     .copy = InPlace({0, H - Yh - 1, W, H})},
    {.partial = {Copy({0, 0, W, Yh + 1}, {0, 0, W, Hh + 1})},
     .copy = Copy({0, H - Yh - 1, W, H}, {0, Hh, W, H})},
    {.partial = {Rolled({0, Y, W, Y + Ry}, {0, Y + Ry, W, Y + 2 * Ry}, Roll::kDown)},
     .copy = InPlace({0, 0, W, Y})},
    {.partial = {Rolled({0, H - Y - Ry, W, H - Y}, {0, H - Y - 2 * Ry, W, H - Y - Ry},
                        Roll::kDown)},
     .copy = InPlace({0, H - Y, W, H})},
    {.partial = {InPlace({0, 0, W, Y})},
     .copy = Copy({0, Y, W, H}, {0, Y, W, Y + H / 20})},
    {.partial = {InPlace({0, H - Y, W, H})},
     .copy = Copy({0, 0, W, H - Y}, {0, H - Y - H / 20, W, H - Y})},
    // From the corners.
    {.copy = Squeezed({W - X, H - Y, W, H})},
    {.copy = Squeezed({W - X, 0, W, Y})},
    {.copy = Squeezed({0, 0, X, Y})},
    {.copy = Squeezed({0, H - Y, X, H})},
    {.copy = Squeezed({W - X, H - Y, 2 * W - X, 2 * H - Y})},
    {.copy = Squeezed({W - X, Y - H, 2 * W - X, Y})},
    {.copy = Squeezed({X - W, Y - H, X, Y})},
    {.copy = Squeezed({X - W, H - Y, X, 2 * H - Y})},
    {.copy = InPlace({0, 0, X, Y})},
    {.copy = InPlace({0, H - Y, X, H})},
    {.copy = InPlace({W - X, H - Y, W, H})},
    {.copy = InPlace({W - X, 0, W, Y})},
    {.copy = Copy({0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y})},
    {.copy = Copy({0, Y - H, 2 * W - X, H}, {0, H - Y, X, H})},
    {.copy = Copy({X - W, Y - H, W, H}, {W - X, H - Y, W, H})},
    {.copy = Copy({X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y})},
    // The centre, and the quarters.
    {.copy = Copy({X - W, Y - H, 2 * W - X, 2 * H - Y},
                  {(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2})},
    {.copy = Squeezed({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2})},
    {.copy = InPlace({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2})},
    {.partial = {InPlace({0, 0, W, Yh}), InPlace({0, H - Yh, W, H}), InPlace({0, 0, Xh, H})},
     .copy = InPlace({W - Xh, 0, W, H})},
    {.partial = {InPlace({0, 0, Xh + 1, Yh + 1}), InPlace({0, H - Yh - 1, Xh + 1, H}),
                 InPlace({W - Xh - 1, H - Yh - 1, W, H})},
     .copy = InPlace({W - Xh - 1, 0, W, Yh + 1})},
    {.partial = {Copy({0, 0, Xh + 1, Yh + 1}, {0, 0, Wh + 1, Hh + 1}),
                 Copy({0, H - Yh, Xh + 1, H}, {0, Hh + 1, Wh + 1, H}),
                 Copy({W - Xh, H - Yh, W, H}, {Wh + 1, Hh + 1, W, H})},
     .copy = Copy({W - Xh, 0, W, Yh + 1}, {Wh + 1, 0, W, Hh + 1})},
    {.partial = {Copy({(X - W) / 2, 0, Xh + 1, Hh + 1}, {0, 0, Wh + 1, Hh + 1}),
                 Copy({Wh - 1, (Y - H) / 2, W, Yh + 1}, {Wh - 1, 0, W, Hh + 1}),
                 Copy({W - Xh, Hh - 1, W + (W - X) / 2, H}, {Wh + 1, Hh - 1, W, H})},
     .copy = Copy({0, H - Yh, Wh + 1, H + (H - Y) / 2}, {0, Hh + 1, Wh + 1, H})},
}};
// clang-format on

// Every row has its final copy, and its partial copies come first in their array.
constexpr bool WellFormed() {
  for (const RectangleStyle& row : kRectangleStyles) {
    if (!row.copy.used) return false;
    for (std::size_t i = 1; i < row.partial.size(); ++i)
      if (row.partial[i].used && !row.partial[i - 1].used) return false;
  }
  return true;
}
static_assert(WellFormed());

// The roll width along one axis: the extent e of size s.
std::int32_t RollWidth(std::int32_t e, std::int32_t s) {
  // The roll grows out of the starting edge, holds at a tenth of the size and shrinks away at the
  // far edge: with s = 100, e = 10 gives 5, e = 50 gives 10 and e = 90 gives 5. In each branch
  // twice the result is at most s - e, so a source strip lying one roll width ahead of the extent
  // stays inside the picture.
  if (e < s / 5) return e / 2;
  if (s - e < s / 5) return (s - e) / 2;
  return s / 10;
}

using TermValues = std::array<std::int32_t, kTermCount>;

TermValues TermsOf(const FrameGeometry& g) {
  TermValues v{};
  v[kW] = g.W;
  v[kH] = g.H;
  v[kX] = g.X;
  v[kY] = g.Y;
  v[kWh] = g.W / 2;
  v[kHh] = g.H / 2;
  v[kXh] = g.X / 2;
  v[kYh] = g.Y / 2;
  v[kHalfWminusX] = (g.W - g.X) / 2;
  v[kHalfHminusY] = (g.H - g.Y) / 2;
  v[kHalfWplusX] = (g.W + g.X) / 2;
  v[kHalfHplusY] = (g.H + g.Y) / 2;
  v[kW20] = g.W / 20;
  v[kH20] = g.H / 20;
  v[kRollX] = RollWidth(g.X, g.W);
  v[kRollY] = RollWidth(g.Y, g.H);
  return v;
}

std::int32_t Evaluate(const Coord& c, const TermValues& v) {
  std::int64_t sum = c.constant;
  for (std::size_t i = 0; i < kTermCount; ++i) sum += std::int64_t{c.factor[i]} * v[i];
  return Rect::Saturate(sum);
}

Rect Evaluate(const CoordRect& r, const TermValues& v) {
  return {Evaluate(r.left, v), Evaluate(r.top, v), Evaluate(r.right, v), Evaluate(r.bottom, v)};
}

}  // namespace

std::size_t RectangleStyleCount() {
  return kRectangleStyles.size();
}

RectangleFrame RectangleStyleFrame(std::int32_t variant, const FrameGeometry& g) {
  const RectangleStyle& row = FamilyMember(kRectangleStyles, variant);
  const TermValues v = TermsOf(g);
  RectangleFrame f;
  for (const CopyForm& c : row.partial) {
    if (!c.used) break;
    f.partial[static_cast<std::size_t>(f.partial_count++)] =
        RectCopy{.dst = Evaluate(c.dst, v), .src = Evaluate(c.src, v), .clip_src = c.clip_src};
  }
  f.dst = Evaluate(row.copy.dst, v);
  f.src = Evaluate(row.copy.src, v);
  return f;
}

void DrawRectangleStyle(const EffectArgs& args, FrameOut& out) {
  const RectangleFrame f = RectangleStyleFrame(args.variant, args.Geometry());
  const Rect whole{0, 0, args.W, args.H};
  const BitmapView screen = args.screen.View();
  const ConstBitmapView picture = args.picture.View();
  for (std::int32_t i = 0; i < f.partial_count; ++i) {
    const RectCopy& c = f.partial[static_cast<std::size_t>(i)];
    const Rect src = c.clip_src ? Intersect(c.src, whole) : c.src;
    if (!src.Empty()) CopyRect(screen, c.dst, picture, src);
    out.Changed(c.dst.Normalized());
  }
  if (args.Between()) CopyRect(screen, f.dst, picture, f.src);
  out.Changed(f.dst.Normalized());
}

}  // namespace velora::transitions
