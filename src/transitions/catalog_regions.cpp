// The region builders the catalog procedures share: rectangle lists, shapes, polygons.
#include "transitions/catalog_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velora::transitions {

namespace {

// Nearest integer, ties to even (the default rounding mode), kept inside the range that
// regions accept.
std::int32_t RoundEven(double v) {
  constexpr double kLimit = Region::kCoordLimit;
  // Clamping comes before the cast because converting a double outside the integer's range is
  // undefined. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<std::int32_t>(std::nearbyint(std::clamp(v, -kLimit, kLimit)));
}

}  // namespace

void TComplexRegion::Reset() {
  // Swapping with a temporary hands the memory back; clear() would keep the capacity.
  std::vector<Rect>().swap(rects_);
  bounds_ = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
             std::numeric_limits<std::int32_t>::min() + 1,
             std::numeric_limits<std::int32_t>::min() + 1};
}

void TComplexRegion::AddRect(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
  // Growing by hand, 0 to 500 to 1000, means push_back below finds room and does not apply the
  // library's own growth factor.
  if (rects_.size() == rects_.capacity()) rects_.reserve(rects_.capacity() + kGrowth);
  rects_.push_back({left, top, right, bottom});
  bounds_.left = std::min(bounds_.left, left);
  bounds_.top = std::min(bounds_.top, top);
  bounds_.right = std::max(bounds_.right, right);
  bounds_.bottom = std::max(bounds_.bottom, bottom);
}

std::optional<Region> TComplexRegion::CreateRegion() const {
  if (rects_.empty()) return std::nullopt;
  // The list is left as it was, so more rectangles can be added and a larger region made later.
  return Region::FromRects(rects_);
}

Region CreatePolygonFromInts(std::span<const std::int32_t> ints, const Rect& limit) {
  std::vector<Point> points(ints.size() / 2);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {ints[2 * i], ints[2 * i + 1]};
  return Region::Polygon(points, limit);
}

void RotatePoints(std::span<Point> points, std::int32_t cx, std::int32_t cy, double theta) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  for (Point& pt : points) {
    const double dx = static_cast<double>(pt.x) - cx;
    const double dy = static_cast<double>(pt.y) - cy;
    // Both offsets are read before the point is overwritten. A quarter turn about (10, 20) takes
    // (13, 20) to (10, 23). Results are rounded in place, so repeated small turns of one span add
    // up their rounding errors.
    pt = {cx + RoundEven(dx * c - dy * s), cy + RoundEven(dx * s + dy * c)};
  }
}

std::vector<Point> SectorPoints(std::int32_t cx, std::int32_t cy, std::int32_t radius,
                                std::int32_t count, double a1, double a0) {
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(std::max(count, 0)) + 1);
  points.push_back({cx, cy});
  if (count <= 0) return points;
  // The end angle a1 is not itself a point: a full turn with count 4 gives 0, 90, 180 and 270
  // degrees, without repeating the first.
  const double step = (a1 - a0) / count;
  for (std::int32_t i = 0; i < count; ++i) {
    const double a = a0 + i * step;
    points.push_back({cx + RoundEven(radius * std::cos(a)), cy + RoundEven(radius * std::sin(a))});
  }
  return points;
}

Region CreateSectorRegion(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t count,
                          double a1, double a0, const Rect& limit) {
  return Region::Polygon(SectorPoints(cx, cy, radius, count, a1, a0), limit);
}

}  // namespace velora::transitions
