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
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "transitions/effects.h"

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
             std::int32_t lead, std::int32_t kind) {
  if (ext > length) {
    // Second phase: the first bars are full, the others grow.
    for (std::int32_t i = 5; i < breadth + 5; i += 10) {
      sink.Add(0, length, i - 5, i);
      if (kind == 1 || kind == 4) {
        sink.Add(2 * length - ext, length, i, i + 5);
      } else if (kind == 2 || kind == 5) {
        sink.Add(0, ext - length, i, i + 5);
      }
    }
    return;
  }
  if (ext + lead > length) ext = length;  // a nearly complete bar snaps to full length
  for (std::int32_t i = 0; i < breadth + 5; i += 10) {
    switch (kind) {
      case 1:
      case 5:
        sink.Add(length - ext, length, i, i + 5);
        break;
      case 2:
      case 4:
        sink.Add(0, ext, i, i + 5);
        break;
      case 3:
        sink.Add(length - ext, length, i, i + 5);
        sink.Add(0, ext, i + 5, i + 10);
        break;
      default:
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
               std::int32_t kind) {
  const std::int32_t c = ext < length ? length / 7 : 0;
  const std::int32_t half = length / 2;
  const std::int32_t thick = 5 + breadth % 5;
  for (std::int32_t i = 0; i < breadth; i += 5) {
    const std::int32_t b0 = i, b1 = i + thick;
    switch (kind) {
      case 1:
        sink.Add(length - ext + Jitter(c), length, b0, b1);
        break;
      case 2:
        sink.Add(0, ext + Jitter(c), b0, b1);
        break;
      case 3: {
        const std::int32_t j1 = Jitter(c);
        const std::int32_t j2 = Jitter(c);
        sink.Add((length - ext + j1) / 2, half, b0, b1);
        sink.Add(half, (length + ext + j2) / 2, b0, b1);
        break;
      }
      case 4: {
        const std::int32_t j1 = Jitter(c);
        const std::int32_t j2 = Jitter(c);
        sink.Add(length - (ext + j1) / 2, length, b0, b1);
        sink.Add(0, (ext + j2) / 2, b0, b1);
        break;
      }
      default:
        break;
    }
  }
}

// The speckle layout along the growth axis: a solid part of extent `ext` from one end and,
// in a zone ahead of its edge, `cells` cells of `cell` pixels.
struct SpeckleLayout {
  std::int32_t ext, length, cell, cells, near;
  bool from_end;  // kind 1: from the right (bottom)

  SpeckleLayout(std::int32_t extent, std::int32_t len, std::int32_t kind)
      : ext(extent), length(len), from_end(kind == 1) {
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
                 std::int32_t kind) {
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
                      std::int32_t kind) {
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
  TShowStyle style;
  RoundedFn shape;
  bool hole;  // the whole frame exclusive-or the shape
};

constexpr std::array<RoundedRow, 10> kRounded = {{
    {58,
     [](auto W, auto H, auto X, auto) -> RoundedShape {
       return {{-2 * W, -5, 2 * X, H + 5}, 2 * W, 2 * W};
     },
     false},
    {59,
     [](auto W, auto H, auto X, auto) -> RoundedShape {
       return {{W - 2 * X, -5, 3 * W, H + 5}, 2 * W, 2 * W};
     },
     false},
    {69,
     [](auto W, auto H, auto, auto Y) -> RoundedShape {
       return {{-5, -2 * H, W + 5, 2 * Y}, 2 * H, 2 * H};
     },
     false},
    {70,
     [](auto W, auto H, auto, auto Y) -> RoundedShape {
       return {{-5, H - 2 * Y, W + 5, 3 * H}, 2 * H, 2 * H};
     },
     false},
    {80,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{-2 * W, -2 * H, 2 * X, 2 * Y}, 2 * W, 2 * H};
     },
     false},
    {81,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{W - 2 * X, -2 * H, 3 * W, 2 * Y}, 2 * W, 2 * H};
     },
     false},
    {82,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{-2 * W, H - 2 * Y, 2 * X, 3 * H}, 2 * W, 2 * H};
     },
     false},
    {83,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       return {{W - 2 * X, H - 2 * Y, 3 * W, 3 * H}, 2 * H, 2 * H};
     },
     false},
    {84,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       const auto Wh = W / 2, Hh = H / 2;
       return {{Wh - X, Hh - Y, Wh + X, Hh + Y}, 9 * X / 5, 9 * Y / 5};
     },
     false},
    {85,
     [](auto W, auto H, auto X, auto Y) -> RoundedShape {
       const auto Wh = W / 2, Hh = H / 2;
       return {{X - Wh, Y - Hh, 3 * W / 2 - X, 3 * H / 2 - Y}, 9 * (W - X) / 5, 9 * (H - Y) / 5};
     },
     true},
}};

// --- Bars, shreds, speckles ------------------------------------------------------------

// Bars (x_mul·X, y_mul·Y, W, H, P or 0, kind_h, kind_v).
struct BarsRow {
  TShowStyle style;
  std::int32_t x_mul;
  std::int32_t y_mul;
  bool lead;
  std::int32_t kind_h;
  std::int32_t kind_v;
};
constexpr std::array<BarsRow, 19> kBars = {{
    {60, 2, 0, true, 1, 0},  {61, 2, 0, true, 2, 0},  {62, 2, 0, true, 4, 0},
    {63, 2, 0, true, 5, 0},  {64, 1, 0, false, 3, 0}, {71, 0, 2, true, 0, 1},
    {72, 0, 2, true, 0, 2},  {73, 0, 2, true, 0, 4},  {74, 0, 2, true, 0, 5},
    {75, 0, 1, false, 0, 3}, {86, 2, 2, true, 1, 1},  {87, 2, 2, true, 1, 2},
    {88, 2, 2, true, 2, 1},  {89, 2, 2, true, 2, 2},  {90, 2, 2, true, 4, 4},
    {91, 2, 2, true, 4, 5},  {92, 2, 2, true, 5, 4},  {93, 2, 2, true, 5, 5},
    {98, 1, 1, false, 3, 3},
}};
constexpr std::array<BarsRow, 4> kBarsXY = {{
    {94, 1, 1, true, 1, 3},
    {95, 1, 1, true, 2, 3},
    {96, 1, 1, true, 3, 1},
    {97, 1, 1, true, 3, 2},
}};

// Shreds and speckles take (X, Y, W, H, kind_h, kind_v).
struct KindsRow {
  TShowStyle style;
  std::int32_t kind_h;
  std::int32_t kind_v;
};
constexpr std::array<KindsRow, 18> kShreds = {{
    {65, 1, 0},
    {66, 2, 0},
    {67, 3, 0},
    {68, 4, 0},
    {76, 0, 1},
    {77, 0, 2},
    {78, 0, 3},
    {79, 0, 4},
    {100, 1, 1},
    {101, 1, 2},
    {102, 2, 1},
    {103, 2, 2},
    {104, 1, 3},
    {105, 2, 3},
    {106, 3, 1},
    {107, 3, 2},
    {108, 3, 3},
    {109, 4, 4},
}};
constexpr std::array<KindsRow, 4> kSpeckles = {{
    {123, 1, 0},
    {124, 2, 0},
    {125, 0, 1},
    {126, 0, 2},
}};

// --- Triangles -------------------------------------------------------------------------

using TriangleFn = void (*)(std::int32_t W, std::int32_t H, std::int32_t X, std::int32_t Y,
                            std::vector<Point>& out);
struct TriangleRow {
  TShowStyle style;
  TriangleFn triangles;  // appends three points per triangle
};

constexpr std::array<TriangleRow, 8> kTriangles = {{
    {110,
     [](auto, auto, auto X, auto Y, std::vector<Point>& o) {
       o.insert(o.end(), {{0, 0}, {2 * X, 0}, {0, 2 * Y}});
     }},
    {111,
     [](auto W, auto, auto X, auto Y, std::vector<Point>& o) {
       o.insert(o.end(), {{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}});
     }},
    {112,
     [](auto, auto H, auto X, auto Y, std::vector<Point>& o) {
       o.insert(o.end(), {{0, H}, {2 * X, H}, {0, H - 2 * Y}});
     }},
    {113,
     [](auto W, auto H, auto X, auto Y, std::vector<Point>& o) {
       o.insert(o.end(), {{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}});
     }},
    {114,
     [](auto W, auto H, auto X, auto, std::vector<Point>& o) {
       o.insert(o.end(), {{0, H}, {0, 0}, {X, H}, {W, H}, {W, 0}, {W - X, 0}});
     }},
    {115,
     [](auto W, auto H, auto, auto Y, std::vector<Point>& o) {
       o.insert(o.end(), {{W, 0}, {0, 0}, {W, Y}, {W, H}, {0, H}, {0, H - Y}});
     }},
    {116,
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
    {117,
     [](auto W, auto H, auto X, auto, std::vector<Point>& o) {
       // A 10 x 10 grid of right triangles growing from each cell's top-left corner.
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

template <typename Row, std::size_t N>
const Row* Find(const std::array<Row, N>& table, TShowStyle style) {
  for (const Row& row : table) {
    if (row.style == style) return &row;
  }
  return nullptr;
}

}  // namespace

Region CreateBarsRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                        std::int32_t height, std::int32_t lead, std::int32_t kind_h,
                        std::int32_t kind_v) {
  // Each pass on its own is a handful of bands; one merge of the two is cheaper than a
  // sweep over all their rectangles together.
  std::vector<Rect> rects;
  rects.reserve(static_cast<std::size_t>(std::max({width, height, 0})) / 4 + 8);
  Region rows, columns;
  if (kind_h != 0) {
    AddBars(PieceSink(rects, true), x_ext, width, height, lead, kind_h);
    rows = Region::FromRects(rects);
  }
  if (kind_v != 0) {
    rects.clear();
    AddBars(PieceSink(rects, false), y_ext, height, width, lead, kind_v);
    columns = Region::FromRects(rects);
  }
  if (kind_h == 0) return columns;
  if (kind_v == 0) return rows;
  return rows | columns;
}

Region CreateShredRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                         std::int32_t height, std::int32_t kind_h, std::int32_t kind_v) {
  std::vector<Rect> rects;
  rects.reserve(static_cast<std::size_t>(std::max(width, 0) + std::max(height, 0)) / 2 + 8);
  if (kind_h != 0) AddShreds(PieceSink(rects, true), x_ext, width, height, kind_h);
  if (kind_v != 0) AddShreds(PieceSink(rects, false), y_ext, height, width, kind_v);
  return Region::FromRects(rects);
}

Region CreateSpeckleRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                           std::int32_t height, std::int32_t kind_h, std::int32_t kind_v) {
  Region rows;
  if (kind_h != 0) {
    std::vector<Rect> rects;
    AddSpeckles(PieceSink(rects, true), x_ext, width, height, kind_h);
    rows = Region::FromRects(rects);
  }
  if (kind_v == 0) return rows;
  Region columns = SpeckleColumns(y_ext, height, width, kind_v);
  return kind_h == 0 ? columns : rows | columns;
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

Region BuiltinStyleRegion(TShowStyle style, const FrameGeometry& g) {
  const Rect frame{0, 0, g.W, g.H};
  if (const RoundedRow* row = Find(kRounded, style)) {
    const RoundedShape s = row->shape(g.W, g.H, g.X, g.Y);
    Region shape = Region::RoundRect(s.box, s.corner_width, s.corner_height, frame);
    return row->hole ? Region::FromRect(frame) ^ shape : shape;
  }
  if (const BarsRow* row = Find(kBars, style); row || (row = Find(kBarsXY, style))) {
    return CreateBarsRegion(row->x_mul * g.X, row->y_mul * g.Y, g.W, g.H, row->lead ? g.P : 0,
                            row->kind_h, row->kind_v);
  }
  if (style == 99) {
    return CreateBarsRegion(2 * g.X, 2 * g.Y, g.W, g.H, g.P, 1, 1) &
           CreateBarsRegion(2 * g.X, 2 * g.Y, g.W, g.H, g.P, 2, 2);
  }
  if (const KindsRow* row = Find(kShreds, style)) {
    return CreateShredRegion(g.X, g.Y, g.W, g.H, row->kind_h, row->kind_v);
  }
  if (const KindsRow* row = Find(kSpeckles, style)) {
    return CreateSpeckleRegion(g.X, g.Y, g.W, g.H, row->kind_h, row->kind_v);
  }
  if (const TriangleRow* row = Find(kTriangles, style)) {
    std::vector<Point> pts;
    pts.reserve(300);
    row->triangles(g.W, g.H, g.X, g.Y, pts);
    if (pts.size() == 3) return CreateTriangleRegion(pts[0], pts[1], pts[2], frame);
    return TrianglesRegion(pts, frame);
  }
  if (style == 127) return CreateRandomSquaresRegion(g.W, g.H, g.p);
  throw std::invalid_argument("not a region style: " + std::to_string(style));
}

}  // namespace velora::transitions
