// Region builders shared by the catalog procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transitions/rect.h"
#include "transitions/region.h"

namespace velora::transitions {

// An accumulating list of rectangles from which one region is made in a single sweep,
// instead of merging regions pairwise (the random squares add thousands per frame on a large
// picture). The buffer grows in steps of kGrowth rectangles.
class TComplexRegion {
 public:
  static constexpr std::size_t kGrowth = 500;

  TComplexRegion() { Reset(); }

  // Releases the buffer and empties the bounding box.
  void Reset();
  void AddRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  // The union of the rectangles; no region when none was added since the last Reset.
  std::optional<Region> CreateRegion() const;

  std::size_t Count() const { return rects_.size(); }
  std::size_t Capacity() const { return rects_.capacity(); }
  // Least left and top, greatest right and bottom of the rectangles added; after Reset
  // left and top are the largest integer, right and bottom the smallest plus one.
  const Rect& Bounds() const { return bounds_; }

 private:
  std::vector<Rect> rects_;
  Rect bounds_;
};

// A winding-filled polygon whose points are consecutive (x, y) pairs of `ints` (an odd
// last value is ignored); nothing is generated outside `limit`.
Region CreatePolygonFromInts(std::span<const std::int32_t> ints,
                             const Rect& limit = Region::kWorld);

// Turns each point about (cx, cy) by theta radians (clockwise on the screen, where y
// grows downwards): (cx + r(dx cos - dy sin), cy + r(dx sin + dy cos)), r rounding to
// the nearest integer with ties to even.
void RotatePoints(std::span<Point> points, std::int32_t cx, std::int32_t cy, double theta);

// The points of a sector: the centre, then `count` points on the circle of `radius` at
// the angles a0, a0 + s, ..., a0 + (count - 1) s with s = (a1 - a0) / count.
std::vector<Point> SectorPoints(std::int32_t cx, std::int32_t cy, std::int32_t radius,
                                std::int32_t count, double a1, double a0);
// The sector above as a winding-filled polygon.
Region CreateSectorRegion(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t count,
                          double a1, double a0, const Rect& limit = Region::kWorld);

}  // namespace velora::transitions
