#pragma once

#include <cstdint>

#include "transitions/rect.h"
#include "transitions/region.h"

// The region builders of the built-in region styles. Regions are in frame coordinates and
// may reach outside the frame; they are only ever used clipped to it.
namespace velora::transitions {

// Bars five pixels thick every ten pixels, growing by `x_ext` across the width (rows,
// kind_h) and by `y_ext` across the height (columns, kind_v). Kinds: 0 none, 1 from the
// right (bottom), 2 from the left (top), 3 alternate bars from both sides, 4 first from the
// left (top) then the others from the right (bottom), 5 the opposite order. An extent past
// the frame's size is the second phase, which fills the other bars; a first-phase bar
// within `lead` pixels of completion is completed.
Region CreateBarsRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                        std::int32_t height, std::int32_t lead, std::int32_t kind_h,
                        std::int32_t kind_v);

// Bands five pixels thick whose ends are ragged by fresh draws from the shared generator
// (none once the extent reaches the frame's size). Kinds: 1 from the right (bottom), 2 from
// the left (top), 3 out from the middle, 4 in to the middle.
Region CreateShredRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                         std::int32_t height, std::int32_t kind_h, std::int32_t kind_v);

// A solid part of extent `x_ext` (`y_ext`) plus loose cells drawn at random in a zone ahead
// of its edge. Kinds: 1 from the right (bottom), 2 from the left (top).
Region CreateSpeckleRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                           std::int32_t height, std::int32_t kind_h, std::int32_t kind_v);

// Squares on a grid, each chosen with a chance of `progress` percent; a new random set on
// every call.
Region CreateRandomSquaresRegion(std::int32_t width, std::int32_t height, std::int32_t progress);

// The filled triangle of three points, generated inside `limit` only.
Region CreateTriangleRegion(Point a, Point b, Point c, const Rect& limit);

}  // namespace velora::transitions
