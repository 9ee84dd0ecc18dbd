// Regions as bands of spans, with the builders the effects use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transitions/rect.h"

namespace velora::transitions {

// A run of pixels [left, right) in one band of a region.
struct Span {
  std::int32_t left = 0;
  std::int32_t right = 0;

  friend constexpr bool operator==(const Span&, const Span&) = default;
};

// A set of pixels, kept as y-bands sorted from top to bottom, each band a range of rows
// [top, bottom) holding sorted x-spans that neither overlap nor touch. The form is
// canonical: no empty band, and two bands that touch never have the same spans, so two
// regions are equal exactly when they cover the same pixels.
//
// Which pixels a shape covers: pixel (x, y) belongs to a shape when its centre
// (x + 0.5, y + 0.5) lies inside the shape.
// - Rectangle (l, t, r, b), normalised: the pixels l <= x < r, t <= y < b.
// - Ellipse in the box (l, t, r, b), normalised, w = r - l, h = b - t: the centre lies
//   inside or on the ellipse: (2x + 1 - l - r)^2 * h^2 + (2y + 1 - t - b)^2 * w^2 <= w^2 * h^2.
//   Nothing when w or h is 0.
// - Rounded rectangle (l, t, r, b) with a corner ellipse cw by ch (each clamped to the
//   rectangle's size; negative values count by their magnitude): the pixels of the
//   rectangle, except that a pixel whose centre lies in a corner zone must also lie in
//   that corner's ellipse (rule above). The top-left zone is 2x + 1 < 2l + cw and
//   2y + 1 < 2t + ch, its ellipse the box (l, t, l + cw, t + ch); the other corners
//   likewise (right: 2x + 1 > 2r - cw, bottom: 2y + 1 > 2b - ch). With cw or ch equal to
//   0 the shape is the plain rectangle; with both equal to the size, the ellipse.
// - Polygon (winding fill): the winding number of the polygon's edges around the point
//   (x + 0.5 + e, y + 0.5) is not zero, for an infinitely small e > 0. So a centre lying
//   exactly on an edge counts as inside when the inside is to the right of it; polygons
//   that share an edge do not overlap. Several polygons in one region add their windings.
//   Fewer than 3 points, or no area, give nothing.
//
// Coordinates are limited to [-2^27, 2^27] (larger values are clamped), which keeps all
// tests exact in 64 and 128-bit integers. Shapes are rasterised row by row, so building
// one costs time and memory in proportion to its height: the shape constructors take a
// `limit` rectangle outside which nothing is generated (pass the frame for shapes that
// reach far outside it); the result equals the shape intersected with `limit`.
class Region {
 public:
  static constexpr std::int32_t kCoordLimit = 1 << 27;
  static constexpr Rect kWorld{-kCoordLimit, -kCoordLimit, kCoordLimit, kCoordLimit};

  enum class Mode { kOr, kAnd, kXor, kDiff };

  struct Band {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::span<const Span> spans;
  };

  Region() = default;  // empty
  Region(const Region&) = default;
  Region(Region&&) noexcept = default;
  Region& operator=(const Region&) = default;
  // The storage of the region replaced goes back to the thread's pool (see ~Region).
  Region& operator=(Region&& other) noexcept;
  // Hands the span and band arrays to a small per-thread pool that the next regions built
  // on this thread draw from, so that a region rebuilt every frame stops allocating (and
  // faulting in fresh pages) once warm.
  ~Region();

  // The rectangle, normalised.
  static Region FromRect(const Rect& rect);
  // The union of many rectangles in one pass (each normalised; empty ones ignored).
  static Region FromRects(std::span<const Rect> rects);
  static Region Ellipse(const Rect& box, const Rect& limit = kWorld);
  static Region RoundRect(const Rect& box, std::int32_t corner_width, std::int32_t corner_height,
                          const Rect& limit = kWorld);
  static Region Polygon(std::span<const Point> points, const Rect& limit = kWorld);
  // Several polygons, counts[i] points each, taken in order from `points`; their
  // windings add up. Throws std::invalid_argument when the counts ask for more points.
  static Region PolyPolygon(std::span<const Point> points, std::span<const std::int32_t> counts,
                            const Rect& limit = kWorld);

  static Region Combine(const Region& a, const Region& b, Mode mode);
  friend Region operator|(const Region& a, const Region& b) { return Combine(a, b, Mode::kOr); }
  friend Region operator&(const Region& a, const Region& b) { return Combine(a, b, Mode::kAnd); }
  friend Region operator^(const Region& a, const Region& b) { return Combine(a, b, Mode::kXor); }
  friend Region operator-(const Region& a, const Region& b) { return Combine(a, b, Mode::kDiff); }
  Region& operator|=(const Region& b) { return *this = Combine(*this, b, Mode::kOr); }
  Region& operator&=(const Region& b) { return *this = Combine(*this, b, Mode::kAnd); }
  Region& operator^=(const Region& b) { return *this = Combine(*this, b, Mode::kXor); }
  Region& operator-=(const Region& b) { return *this = Combine(*this, b, Mode::kDiff); }

  // Moves every pixel by (dx, dy); coordinates are clamped to the limit.
  void Offset(std::int32_t dx, std::int32_t dy);

  bool Empty() const { return bands_.empty(); }
  // The smallest rectangle holding the region; (0, 0, 0, 0) when it is empty.
  Rect Bounds() const;
  bool Contains(std::int32_t x, std::int32_t y) const;

  std::size_t BandCount() const { return bands_.size(); }
  std::size_t SpanCount() const { return spans_.size(); }
  Band BandAt(std::size_t i) const {
    const BandRec& b = bands_[i];
    return {b.top, b.bottom, std::span<const Span>(spans_.data() + b.first, b.count)};
  }
  // Index of the first band whose bottom lies below row y (BandCount() when none).
  std::size_t FindBand(std::int32_t y) const;

  friend bool operator==(const Region& a, const Region& b);

 private:
  struct BandRec {
    std::int32_t top;
    std::int32_t bottom;
    std::uint32_t first;
    std::uint32_t count;
  };
  struct Pool;
  friend class RegionBuilder;
  friend class BandedRegionBuilder;

  void Recycle() noexcept;
  // Takes kept storage from the thread's pool for arrays that have none.
  void Reserve();

  std::vector<BandRec> bands_;
  std::vector<Span> spans_;
};

// Builds a region from pieces that each lie in one of a few bands of rows fixed in
// advance: band i holds the rows [edges[i], edges[i + 1]), the edges never decreasing (a
// band without rows keeps nothing). A piece is only a run of columns, so a pass of pieces
// that fall into known bands costs no sweep: pieces added to a band from left to right
// join its last span on the spot, and any others are sorted in when the region is built.
class BandedRegionBuilder {
 public:
  // Throws std::invalid_argument when the edges decrease.
  explicit BandedRegionBuilder(std::span<const std::int32_t> edges);

  std::size_t BandCount() const { return bands_.size(); }
  // Adds the columns [left, right) to band i (nothing when left >= right). Throws
  // std::out_of_range when there is no band i.
  void Add(std::size_t band, std::int32_t left, std::int32_t right);
  Region Build();

 private:
  struct Band {
    std::vector<Span> spans;
    bool in_order = true;
  };
  std::vector<std::int32_t> edges_;
  std::vector<Band> bands_;
};

}  // namespace velora::transitions
