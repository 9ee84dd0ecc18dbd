// Points and rectangles of pixel coordinates and the helpers on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velora::transitions {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// A rectangle (left, top, right, bottom) of pixel coordinates, right and bottom
// exclusive: (0, 0, 2, 1) covers the pixels (0, 0) and (1, 0). A rectangle with
// right < left or bottom < top is "flipped": the copy routines mirror along that axis,
// everything else reads it through Normalized().
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  // Signed sizes, 64-bit so that no pair of 32-bit coordinates overflows.
  constexpr std::int64_t Width() const { return std::int64_t{right} - left; }
  constexpr std::int64_t Height() const { return std::int64_t{bottom} - top; }
  // True when the rectangle covers no pixel (also when it is flipped).
  constexpr bool Empty() const { return right <= left || bottom <= top; }
  constexpr bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  // Left/right and top/bottom swapped where needed, as the system's region and fill
  // calls take an inverted rectangle.
  constexpr Rect Normalized() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
  }
  // Moved by (dx, dy); coordinates saturate at the limits of 32 bits.
  constexpr Rect Offset(std::int64_t dx, std::int64_t dy) const {
    return {Saturate(left + dx), Saturate(top + dy), Saturate(right + dx), Saturate(bottom + dy)};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  static constexpr std::int32_t Saturate(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
  }
};

// The common part of two rectangles (both read normalised); (0, 0, 0, 0) when they
// do not overlap.
constexpr Rect Intersect(const Rect& a, const Rect& b) {
  const Rect na = a.Normalized(), nb = b.Normalized();
  const Rect r{std::max(na.left, nb.left), std::max(na.top, nb.top), std::min(na.right, nb.right),
               std::min(na.bottom, nb.bottom)};
  return r.Empty() ? Rect{} : r;
}

// The smallest rectangle holding both (normalised); an empty one does not count.
constexpr Rect BoundingUnion(const Rect& a, const Rect& b) {
  const Rect na = a.Normalized(), nb = b.Normalized();
  if (na.Empty()) return nb.Empty() ? Rect{} : nb;
  if (nb.Empty()) return na;
  return {std::min(na.left, nb.left), std::min(na.top, nb.top), std::max(na.right, nb.right),
          std::max(na.bottom, nb.bottom)};
}

}  // namespace velora::transitions
