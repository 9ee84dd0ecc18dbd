// The region styles: rounded and elliptic reveals, bars, criss-crosses, shreds, diagonal
// triangles, speckles and random squares. Every builder collects its pieces first and
// makes the region in one pass, so a frame costs one sweep over a few hundred rectangles
// or one scan of a few polygons, never a chain of pairwise unions.
#include "transitions/region_styles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "transitions/effect_catalog.h"
#include "transitions/reveal.h"

namespace velora::transitions {

namespace {

// Pieces of a bar, shred or speckle pass, given along the growth axis (a: x for a pass
// over rows) and across it (b); `across` false swaps them for the pass over columns.
class PieceSink {
 public:
  PieceSink(std::vector<Rect>& out, bool rows) : out_(out), rows_(rows) {}
  void Add(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
    if (a0 >= a1 || b0 >= b1) return;
    out_.push_back(rows_ ? Rect{a0, b0, a1, b1} : Rect{b0, a0, b1, a1});
  }

 private:
  std::vector<Rect>& out_;
  bool rows_;
};

// One pass of the bars: `length` along the growth axis, `breadth` across it.
void AddBars(PieceSink sink, std::int32_t ext, std::int32_t length, std::int32_t breadth,
             std::int32_t lead, BarKind kind) {
  if (ext > length) {
    // Second phase: the first bars are full, the others grow.
    for (std::int32_t i = 5; i < breadth + 5; i += 10) {
      sink.Add(0, length, i - 5, i);
      if (kind == BarKind::kFromEnd || kind == BarKind::kStartThenEnd) {
        sink.Add(2 * length - ext, length, i, i + 5);
      } else if (kind == BarKind::kFromStart || kind == BarKind::kEndThenStart) {
        sink.Add(0, ext - length, i, i + 5);
      }
    }
    return;
  }
  if (ext + lead > length) ext = length;  // a nearly complete bar snaps to full length
  for (std::int32_t i = 0; i < breadth + 5; i += 10) {
    switch (kind) {
      case BarKind::kFromEnd:
      case BarKind::kEndThenStart:
        sink.Add(length - ext, length, i, i + 5);
        break;
      case BarKind::kFromStart:
      case BarKind::kStartThenEnd:
        sink.Add(0, ext, i, i + 5);
        break;
      case BarKind::kBothSides:
        sink.Add(length - ext, length, i, i + 5);
        sink.Add(0, ext, i + 5, i + 10);
        break;
      case BarKind::kNone:
        break;
    }
  }
}

// Random(c) - Random(c), the two draws taken in this order.
std::int32_t Jitter(std::int32_t c) {
  const std::int32_t a = Random(c);
  const std::int32_t b = Random(c);
  return a - b;
}

void AddShreds(PieceSink sink, std::int32_t ext, std::int32_t length, std::int32_t breadth,
               ShredKind kind) {
  const std::int32_t c = ext < length ? length / 7 : 0;
  const std::int32_t half = length / 2;
  const std::int32_t thick = 5 + breadth % 5;
  for (std::int32_t i = 0; i < breadth; i += 5) {
    const std::int32_t b0 = i, b1 = i + thick;
    switch (kind) {
      case ShredKind::kFromEnd:
        sink.Add(length - ext + Jitter(c), length, b0, b1);
        break;
      case ShredKind::kFromStart:
        sink.Add(0, ext + Jitter(c), b0, b1);
        break;
      case ShredKind::kOutFromMiddle: {
        const std::int32_t j1 = Jitter(c);
        const std::int32_t j2 = Jitter(c);
        sink.Add((length - ext + j1) / 2, half, b0, b1);
        sink.Add(half, (length + ext + j2) / 2, b0, b1);
        break;
      }
      case ShredKind::kInToMiddle: {
        const std::int32_t j1 = Jitter(c);
        const std::int32_t j2 = Jitter(c);
        sink.Add(length - (ext + j1) / 2, length, b0, b1);
        sink.Add(0, (ext + j2) / 2, b0, b1);
        break;
      }
      case ShredKind::kNone:
        break;
    }
  }
}

// The speckle layout along the growth axis: a solid part of extent `ext` from one end and,
// in a zone ahead of its edge, `cells` cells of `cell` pixels.
struct SpeckleLayout {
  std::int32_t ext, length, cell, cells, near;
  bool from_end;  // from the right (bottom)

  SpeckleLayout(std::int32_t extent, std::int32_t len, SpeckleKind kind)
      : ext(extent), length(len), from_end(kind == SpeckleKind::kFromEnd) {
    const std::int32_t zone = ext < length ? length / 10 : 0;
    cell = std::max(zone / 20, 2);
    cells = zone / cell;
    // Cells up to three quarters of the zone come with chance 2/k, farther ones with 1/k.
    near = (3 * zone / cell) / 4;
  }

  // Piece k along the axis, [a0, a1): 0 the solid part, k >= 1 the k-th cell ahead of it.
  void Piece(std::int32_t k, std::int32_t& a0, std::int32_t& a1) const {
    if (k == 0) {
      a0 = from_end ? length - ext : 0;
      a1 = from_end ? length : ext;
    } else if (from_end) {
      a0 = length - ext - k * cell;
      a1 = a0 + cell;
    } else {
      a0 = ext + (k - 1) * cell;
      a1 = a0 + cell;
    }
  }
};

// Calls add(k, b0, b1) for the pieces of every strip [b0, b1) across the axis: the solid
// part (k = 0), then the cells drawn, farthest first.
template <typename Add>
void ForEachSpeckle(const SpeckleLayout& layout, std::int32_t breadth, Add add) {
  for (std::int32_t s = 0; s < breadth; s += layout.cell / 2) {
    const std::int32_t b0 = s, b1 = s + layout.cell;
    add(0, b0, b1);
    for (std::int32_t k = layout.cells; k >= 1; --k) {
      if ((k <= layout.near ? 1 : 0) < Random(k)) continue;
      add(k, b0, b1);
    }
  }
}

void AddSpeckles(PieceSink sink, std::int32_t ext, std::int32_t length, std::int32_t breadth,
                 SpeckleKind kind) {
  const SpeckleLayout layout(ext, length, kind);
  ForEachSpeckle(layout, breadth, [&](std::int32_t k, std::int32_t b0, std::int32_t b1) {
    std::int32_t a0, a1;
    layout.Piece(k, a0, a1);
    sink.Add(a0, a1, b0, b1);
  });
}

// The pass over columns: every piece fills the rows of one cell (or the solid part), so
// the pieces go straight into those bands, strip by strip from left to right.
Region SpeckleColumns(std::int32_t ext, std::int32_t length, std::int32_t breadth,
                      SpeckleKind kind) {
  const SpeckleLayout layout(ext, length, kind);
  // Bands from top to bottom: the solid part's band last for growth from the end, first
  // from the start, the cells' bands in between.
  std::vector<std::int32_t> edges(static_cast<std::size_t>(layout.cells) + 2);
  std::vector<std::size_t> band_of(static_cast<std::size_t>(layout.cells) + 1);
  for (std::int32_t k = 0; k <= layout.cells; ++k) {
    std::int32_t a0, a1;
    layout.Piece(k, a0, a1);
    if (a0 > a1) {
      // An empty solid part: its band shrinks onto the edge it shares with the cells.
      if (layout.from_end) {
        a1 = a0;
      } else {
        a0 = a1;
      }
    }
    const std::size_t band = static_cast<std::size_t>(layout.from_end ? layout.cells - k : k);
    band_of[static_cast<std::size_t>(k)] = band;
    edges[band] = a0;
    edges[band + 1] = a1;
  }
  BandedRegionBuilder bands(edges);
  ForEachSpeckle(layout, breadth, [&](std::int32_t k, std::int32_t b0, std::int32_t b1) {
    bands.Add(band_of[static_cast<std::size_t>(k)], b0, b1);
  });
  return bands.Build();
}

// --- Rounded regions -------------------------------------------------------------------

struct RoundedShape {
  Rect box;
  std::int32_t corner_width;
  std::int32_t corner_height;
};
using RoundedFn = RoundedShape (*)(std::int32_t W, std::int32_t H, std::int32_t X, std::int32_t Y);
struct RoundedRow {
  RoundedFn shape;
  bool hole;  // the whole frame exclusive-or the shape
};

constexpr std::array<RoundedRow, 10> kRounded = {{
    // Curved from the left.
    {.shape = [](auto W, auto H, auto X, auto) -> RoundedShape {
       return {{-2 * W, -5, 2 * X, H + 5}, 2 * W, 2 * W};
     },
     .hole = false},
    // from the right
    {.shape = [](auto W, auto H, auto X, auto) -> RoundedShape {
       return {{W - 2 * X, -5, 3 * W, H + 5}, 2 * W, 2 * W};
     },
     .hole = false},
    // from the top
    {.shape = [](auto W, auto H, auto, auto Y) -> RoundedShape {
       return {{-5, -2 * H, W + 5, 2 * Y}, 2 * H, 2 * H};
     },
     .hole = false},
    // from the bottom
    {.shape = [](auto W, auto H, auto, auto Y) -> RoundedShape {
       return {{-5, H - 2 * Y, W + 5, 3 * H}, 2 * H, 2 * H};
     },
     .hole = false},
    // from the top left
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{-2 * W, -2 * H, 2 * X, 2 * Y}, 2 * W, 2 * H};
     },
     .hole = false},
    // from the top right
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{W - 2 * X, -2 * H, 3 * W, 2 * Y}, 2 * W, 2 * H};
     },
     .hole = false},
    // from the bottom left
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{-2 * W, H - 2 * Y, 2 * X, 3 * H}, 2 * W, 2 * H};
     },
     .hole = false},
    // from the bottom right
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{W - 2 * X, H - 2 * Y, 3 * W, 3 * H}, 2 * H, 2 * H};
     },
     .hole = false},
    // an ellipse out from the centre
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       const auto Wh = W / 2, Hh = H / 2;
       return {{Wh - X, Hh - Y, Wh + X, Hh + Y}, 9 * X / 5, 9 * Y / 5};
     },
     .hole = false},
    // an elliptic hole closing on the centre
    {.shape = [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       const auto Wh = W / 2, Hh = H / 2;
       return {{X - Wh, Y - Hh, 3 * W / 2 - X, 3 * H / 2 - Y}, 9 * (W - X) / 5, 9 * (H - Y) / 5};
     },
     .hole = true},
}};

// --- Bars, shreds, speckles ------------------------------------------------------------

// Bars (x_mul·X, y_mul·Y, W, H, P or 0, kind_h, kind_v).
struct BarsRow {
  std::int32_t x_mul;
  std::int32_t y_mul;
  bool lead;
  BarKind kind_h;
  BarKind kind_v;
};
// clang-format off
constexpr std::array<BarsRow, 23> kBars = {{
    // Across: in from the right, from the left, left then right, right then left, from
    // both sides.
    {.x_mul = 2, .y_mul = 0, .lead = true,
     .kind_h = BarKind::kFromEnd, .kind_v = BarKind::kNone},
    {.x_mul = 2, .y_mul = 0, .lead = true,
     .kind_h = BarKind::kFromStart, .kind_v = BarKind::kNone},
    {.x_mul = 2, .y_mul = 0, .lead = true,
     .kind_h = BarKind::kStartThenEnd, .kind_v = BarKind::kNone},
    {.x_mul = 2, .y_mul = 0, .lead = true,
     .kind_h = BarKind::kEndThenStart, .kind_v = BarKind::kNone},
    {.x_mul = 1, .y_mul = 0, .lead = false,
     .kind_h = BarKind::kBothSides, .kind_v = BarKind::kNone},
    // Down: the same from the bottom and the top.
    {.x_mul = 0, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kNone, .kind_v = BarKind::kFromEnd},
    {.x_mul = 0, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kNone, .kind_v = BarKind::kFromStart},
    {.x_mul = 0, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kNone, .kind_v = BarKind::kStartThenEnd},
    {.x_mul = 0, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kNone, .kind_v = BarKind::kEndThenStart},
    {.x_mul = 0, .y_mul = 1, .lead = false,
     .kind_h = BarKind::kNone, .kind_v = BarKind::kBothSides},
    // Criss-crosses from the corners, then bouncing.
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kFromEnd, .kind_v = BarKind::kFromEnd},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kFromEnd, .kind_v = BarKind::kFromStart},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kFromStart, .kind_v = BarKind::kFromEnd},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kFromStart, .kind_v = BarKind::kFromStart},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kStartThenEnd, .kind_v = BarKind::kStartThenEnd},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kStartThenEnd, .kind_v = BarKind::kEndThenStart},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kEndThenStart, .kind_v = BarKind::kStartThenEnd},
    {.x_mul = 2, .y_mul = 2, .lead = true,
     .kind_h = BarKind::kEndThenStart, .kind_v = BarKind::kEndThenStart},
    // Criss-crosses from three sides, then from all four.
    {.x_mul = 1, .y_mul = 1, .lead = true,
     .kind_h = BarKind::kFromEnd, .kind_v = BarKind::kBothSides},
    {.x_mul = 1, .y_mul = 1, .lead = true,
     .kind_h = BarKind::kFromStart, .kind_v = BarKind::kBothSides},
    {.x_mul = 1, .y_mul = 1, .lead = true,
     .kind_h = BarKind::kBothSides, .kind_v = BarKind::kFromEnd},
    {.x_mul = 1, .y_mul = 1, .lead = true,
     .kind_h = BarKind::kBothSides, .kind_v = BarKind::kFromStart},
    {.x_mul = 1, .y_mul = 1, .lead = false,
     .kind_h = BarKind::kBothSides, .kind_v = BarKind::kBothSides},
}};
// clang-format on

// Bars from the end met by bars from the start: the criss-cross of both diagonals.
struct CrossedBarsRow {
  BarKind first;
  BarKind second;
};
constexpr std::array<CrossedBarsRow, 1> kCrossedBars = {{
    {.first = BarKind::kFromEnd, .second = BarKind::kFromStart},
}};

// Shreds and speckles take (X, Y, W, H, kind_h, kind_v).
struct ShredRow {
  ShredKind kind_h;
  ShredKind kind_v;
};
constexpr std::array<ShredRow, 18> kShreds = {{
    // Across, down, then both.
    {.kind_h = ShredKind::kFromEnd, .kind_v = ShredKind::kNone},
    {.kind_h = ShredKind::kFromStart, .kind_v = ShredKind::kNone},
    {.kind_h = ShredKind::kOutFromMiddle, .kind_v = ShredKind::kNone},
    {.kind_h = ShredKind::kInToMiddle, .kind_v = ShredKind::kNone},
    {.kind_h = ShredKind::kNone, .kind_v = ShredKind::kFromEnd},
    {.kind_h = ShredKind::kNone, .kind_v = ShredKind::kFromStart},
    {.kind_h = ShredKind::kNone, .kind_v = ShredKind::kOutFromMiddle},
    {.kind_h = ShredKind::kNone, .kind_v = ShredKind::kInToMiddle},
    {.kind_h = ShredKind::kFromEnd, .kind_v = ShredKind::kFromEnd},
    {.kind_h = ShredKind::kFromEnd, .kind_v = ShredKind::kFromStart},
    {.kind_h = ShredKind::kFromStart, .kind_v = ShredKind::kFromEnd},
    {.kind_h = ShredKind::kFromStart, .kind_v = ShredKind::kFromStart},
    {.kind_h = ShredKind::kFromEnd, .kind_v = ShredKind::kOutFromMiddle},
    {.kind_h = ShredKind::kFromStart, .kind_v = ShredKind::kOutFromMiddle},
    {.kind_h = ShredKind::kOutFromMiddle, .kind_v = ShredKind::kFromEnd},
    {.kind_h = ShredKind::kOutFromMiddle, .kind_v = ShredKind::kFromStart},
    {.kind_h = ShredKind::kOutFromMiddle, .kind_v = ShredKind::kOutFromMiddle},
    {.kind_h = ShredKind::kInToMiddle, .kind_v = ShredKind::kInToMiddle},
}};
struct SpeckleRow {
  SpeckleKind kind_h;
  SpeckleKind kind_v;
};
constexpr std::array<SpeckleRow, 4> kSpeckles = {{
    {.kind_h = SpeckleKind::kFromEnd, .kind_v = SpeckleKind::kNone},
    {.kind_h = SpeckleKind::kFromStart, .kind_v = SpeckleKind::kNone},
    {.kind_h = SpeckleKind::kNone, .kind_v = SpeckleKind::kFromEnd},
    {.kind_h = SpeckleKind::kNone, .kind_v = SpeckleKind::kFromStart},
}};

// --- Triangles -------------------------------------------------------------------------

using TriangleFn = void (*)(std::int32_t W, std::int32_t H, std::int32_t X, std::int32_t Y,
                            std::vector<Point>& out);
struct TriangleRow {
  TriangleFn triangles;  // appends three points per triangle
};

constexpr std::array<TriangleRow, 8> kTriangles = {{
    // Diagonal reveals from the top left.
    {.triangles =
         [](auto, auto, auto X, auto Y, std::vector<Point>& o) {
           o.insert(o.end(), {{0, 0}, {2 * X, 0}, {0, 2 * Y}});
         }},
    // from the top right
    {.triangles =
         [](auto W, auto, auto X, auto Y, std::vector<Point>& o) {
           o.insert(o.end(), {{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}});
         }},
    // from the bottom left
    {.triangles =
         [](auto, auto H, auto X, auto Y, std::vector<Point>& o) {
           o.insert(o.end(), {{0, H}, {2 * X, H}, {0, H - 2 * Y}});
         }},
    // from the bottom right
    {.triangles =
         [](auto W, auto H, auto X, auto Y, std::vector<Point>& o) {
           o.insert(o.end(), {{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}});
         }},
    // sweeps between the diagonals, anticlockwise
    {.triangles =
         [](auto W, auto H, auto X, auto, std::vector<Point>& o) {
           o.insert(o.end(), {{0, H}, {0, 0}, {X, H}, {W, H}, {W, 0}, {W - X, 0}});
         }},
    // clockwise
    {.triangles =
         [](auto W, auto H, auto, auto Y, std::vector<Point>& o) {
           o.insert(o.end(), {{W, 0}, {0, 0}, {W, Y}, {W, H}, {0, H}, {0, H - Y}});
         }},
    // a starburst from the centre
    {.triangles =
         [](auto W, auto H, auto X, auto Y, std::vector<Point>& o) {
           const std::int32_t Wh = W / 2, Hh = H / 2;
           o.insert(o.end(), {{Wh, Hh},
                              {0, H},
                              {0, H - Y},
                              {0, 0},
                              {X, 0},
                              {Wh, Hh},
                              {W - X, H},
                              {Wh, Hh},
                              {W, H},
                              {Wh, Hh},
                              {W, 0},
                              {W, Y}});
         }},
    // a 10 x 10 grid of right triangles growing from each cell's top-left corner
    {.triangles =
         [](auto W, auto H, auto X, auto, std::vector<Point>& o) {
           const std::int32_t leg = X / 5;
           const std::int32_t e = MulDiv(leg, H, W);
           for (std::int32_t i = 0; i < 10; ++i) {
             for (std::int32_t j = 0; j < 10; ++j) {
               const std::int32_t a = W * j / 10, b = H * i / 10;
               o.insert(o.end(), {{a, b}, {a + leg, b}, {a, b + e}});
             }
           }
         }},
}};

std::int64_t Cross(Point a, Point b, Point c) {
  return (std::int64_t{b.x} - a.x) * (std::int64_t{c.y} - a.y) -
         (std::int64_t{b.y} - a.y) * (std::int64_t{c.x} - a.x);
}

// The union of the triangles (three points each). Turned all the same way round, their
// windings only add up, so one polygon scan gives the union.
Region TrianglesRegion(std::vector<Point>& pts, const Rect& limit) {
  std::vector<Point> kept;
  kept.reserve(pts.size());
  for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
    const std::int64_t turn = Cross(pts[i], pts[i + 1], pts[i + 2]);
    if (turn == 0) continue;  // no area
    if (turn > 0) {
      kept.insert(kept.end(), {pts[i], pts[i + 1], pts[i + 2]});
    } else {
      kept.insert(kept.end(), {pts[i], pts[i + 2], pts[i + 1]});
    }
  }
  const std::vector<std::int32_t> counts(kept.size() / 3, 3);
  return Region::PolyPolygon(kept, counts, limit);
}

}  // namespace

Region CreateBarsRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                        std::int32_t height, std::int32_t lead, BarKind kind_h, BarKind kind_v) {
  // Each pass on its own is a handful of bands; one merge of the two is cheaper than a
  // sweep over all their rectangles together.
  std::vector<Rect> rects;
  rects.reserve(static_cast<std::size_t>(std::max({width, height, 0})) / 4 + 8);
  Region rows, columns;
  if (kind_h != BarKind::kNone) {
    AddBars(PieceSink(rects, true), x_ext, width, height, lead, kind_h);
    rows = Region::FromRects(rects);
  }
  if (kind_v != BarKind::kNone) {
    rects.clear();
    AddBars(PieceSink(rects, false), y_ext, height, width, lead, kind_v);
    columns = Region::FromRects(rects);
  }
  if (kind_h == BarKind::kNone) return columns;
  if (kind_v == BarKind::kNone) return rows;
  return rows | columns;
}

Region CreateShredRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                         std::int32_t height, ShredKind kind_h, ShredKind kind_v) {
  std::vector<Rect> rects;
  rects.reserve(static_cast<std::size_t>(std::max(width, 0) + std::max(height, 0)) / 2 + 8);
  if (kind_h != ShredKind::kNone) AddShreds(PieceSink(rects, true), x_ext, width, height, kind_h);
  if (kind_v != ShredKind::kNone) AddShreds(PieceSink(rects, false), y_ext, height, width, kind_v);
  return Region::FromRects(rects);
}

Region CreateSpeckleRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                           std::int32_t height, SpeckleKind kind_h, SpeckleKind kind_v) {
  Region rows;
  if (kind_h != SpeckleKind::kNone) {
    std::vector<Rect> rects;
    AddSpeckles(PieceSink(rects, true), x_ext, width, height, kind_h);
    rows = Region::FromRects(rects);
  }
  if (kind_v == SpeckleKind::kNone) return rows;
  Region columns = SpeckleColumns(y_ext, height, width, kind_v);
  return kind_h == SpeckleKind::kNone ? columns : rows | columns;
}

Region CreateRandomSquaresRegion(std::int32_t width, std::int32_t height, std::int32_t progress) {
  const std::int32_t d = std::max(progress / 10 + std::min(width, height) / 50, 1);
  std::vector<Rect> rects;
  for (std::int32_t x = 0; x < width; x += d) {
    for (std::int32_t y = 0; y < height; y += d) {
      if (Random(100) < progress) rects.push_back({x - d, y - d, x + d, y + d});
    }
  }
  return Region::FromRects(rects);
}

Region CreateTriangleRegion(Point a, Point b, Point c, const Rect& limit) {
  const std::array<Point, 3> pts{a, b, c};
  return Region::Polygon(pts, limit);
}

Region RoundedStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const RoundedRow& row = FamilyMember(kRounded, variant);
  const Rect frame{0, 0, g.W, g.H};
  const RoundedShape s = row.shape(g.W, g.H, g.X, g.Y);
  Region shape = Region::RoundRect(s.box, s.corner_width, s.corner_height, frame);
  return row.hole ? Region::FromRect(frame) ^ shape : shape;
}

Region BarsStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const BarsRow& row = FamilyMember(kBars, variant);
  return CreateBarsRegion(row.x_mul * g.X, row.y_mul * g.Y, g.W, g.H, row.lead ? g.P : 0,
                          row.kind_h, row.kind_v);
}

Region CrossedBarsStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const CrossedBarsRow& row = FamilyMember(kCrossedBars, variant);
  return CreateBarsRegion(2 * g.X, 2 * g.Y, g.W, g.H, g.P, row.first, row.first) &
         CreateBarsRegion(2 * g.X, 2 * g.Y, g.W, g.H, g.P, row.second, row.second);
}

Region ShredStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const ShredRow& row = FamilyMember(kShreds, variant);
  return CreateShredRegion(g.X, g.Y, g.W, g.H, row.kind_h, row.kind_v);
}

Region SpeckleStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const SpeckleRow& row = FamilyMember(kSpeckles, variant);
  return CreateSpeckleRegion(g.X, g.Y, g.W, g.H, row.kind_h, row.kind_v);
}

Region TriangleStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  const TriangleRow& row = FamilyMember(kTriangles, variant);
  const Rect frame{0, 0, g.W, g.H};
  std::vector<Point> pts;
  pts.reserve(300);
  row.triangles(g.W, g.H, g.X, g.Y, pts);
  if (pts.size() == 3) return CreateTriangleRegion(pts[0], pts[1], pts[2], frame);
  return TrianglesRegion(pts, frame);
}

// One member: there is nothing to choose.
Region RandomSquaresStyleRegion(std::int32_t variant, const FrameGeometry& g) {
  if (variant != 0)
    throw std::out_of_range("not a member of the family: " + std::to_string(variant));
  return CreateRandomSquaresRegion(g.W, g.H, g.p);
}

namespace {

using RegionFn = Region (*)(std::int32_t variant, const FrameGeometry& g);

// The region of the frame is built at every progress value; the builders that draw from
// the shared generator draw for the first and the last frame too. The picture shows
// through it between them.
void Reveal(const EffectArgs& args, RegionFn region) {
  Region r = region(args.variant, args.Geometry());
  if (args.Between()) RevealThrough(args.screen, args.picture, std::move(r));
}

}  // namespace

void DrawRoundedStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, RoundedStyleRegion);
}
void DrawBarsStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, BarsStyleRegion);
}
void DrawCrossedBarsStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, CrossedBarsStyleRegion);
}
void DrawShredStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, ShredStyleRegion);
}
void DrawTriangleStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, TriangleStyleRegion);
}
void DrawSpeckleStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, SpeckleStyleRegion);
}
void DrawRandomSquaresStyle(const EffectArgs& args, FrameOut&) {
  Reveal(args, RandomSquaresStyleRegion);
}

Region StyleRegion(TShowStyle style, const FrameGeometry& g) {
  // The drawing function of each region family, and its region.
  struct Family {
    EffectFn draw;
    RegionFn region;
  };
  static constexpr std::array<Family, 7> kFamilies = {{
      {DrawRoundedStyle, RoundedStyleRegion},
      {DrawBarsStyle, BarsStyleRegion},
      {DrawCrossedBarsStyle, CrossedBarsStyleRegion},
      {DrawShredStyle, ShredStyleRegion},
      {DrawTriangleStyle, TriangleStyleRegion},
      {DrawSpeckleStyle, SpeckleStyleRegion},
      {DrawRandomSquaresStyle, RandomSquaresStyleRegion},
  }};
  if (const TEffect* row = FindEffect(style)) {
    for (const Family& f : kFamilies) {
      if (row->draw.Function() == f.draw) return f.region(row->variant, g);
    }
  }
  throw std::invalid_argument("not a region style: " + std::to_string(style));
}

}  // namespace velora::transitions
