// The catalog procedures: reveals through lists of rectangles and through polygons,
// ellipses and sectors, and the motion effects; one drawing function per family, the
// row's variant selecting the member (direction, kind). Like the pixel procedures they
// draw between the first and the last frame only, from the per-transition seed where
// they draw random numbers, and leave the shared generator as they found it.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/effect_catalog.h"
#include "transitions/rect.h"

namespace velora::transitions {

// Variant flags shared by the families. A family reads the ones it knows.
inline constexpr std::int32_t kAlongY = 1;   // works along y instead of x (transposed)
inline constexpr std::int32_t kFromEnd = 2;  // starts at the far edge (mirrored)
inline constexpr std::int32_t kInverse = 4;  // the family's other sense (see each family)

// Rectangle-list reveals: the kind in the high bits, flags in the low ones.
enum class RectList : std::int32_t {
  kRandomSquares,     // cells of a grid, seeded
  kBlind,             // evenly spaced slats widening about their centres
  kUnevenBlind,       // slats of period X (or Y) that grow from one edge
  kRectangularShred,  // squares growing about their centres
  kRectangles,        // thin stripes across, plus the uneven blind
};
constexpr std::int32_t RectListVariant(RectList kind, std::int32_t flags = 0) {
  return (static_cast<std::int32_t>(kind) << 8) | flags;
}
void RectListReveal(const EffectArgs& args, FrameOut& out);

// Polygon, ellipse and sector reveals.
enum class Shape : std::int32_t {
  kSweep,          // a sector from twelve o'clock (kInverse: anticlockwise)
  kRotatingRect,   // a rectangle turning about the centre
  kRotatingStar,   // a star turning about the centre
  kSpiralRect,     // a rectangle turning about a centre that travels down the diagonal
  kCircularShred,  // a grid of growing discs
  kRevealV,        // a triangle from one edge
  kBowTie,         // triangles from two opposite edges (kInverse: the tips reach twice as far)
  kDiagonalCross,  // triangles from all four edges (kInverse: the gaps close from the edges)
  kZigzag,         // a zigzag band widening from the middle
  kDiamondShred,   // a grid of growing diamonds
  kRevealDiamond,  // a diamond from the centre (kInverse: a diamond hole shrinking to it)
  kDiagonalBox,    // a diamond ring growing outwards and inwards
};
constexpr std::int32_t ShapeVariant(Shape kind, std::int32_t flags = 0) {
  return (static_cast<std::int32_t>(kind) << 8) | flags;
}
void ShapeReveal(const EffectArgs& args, FrameOut& out);

// The old image pushed (or, with kInverse, squeezed) away while the new picture enters;
// kAlongY moves vertically, kFromEnd towards the left or top.
void Motion(const EffectArgs& args, FrameOut& out);

}  // namespace velora::transitions
