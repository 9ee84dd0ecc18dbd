// The catalog procedures of styles 128 to 172, one per family; the variant of a row
// selects the member (direction, kind). kProcedureEffects lists them by style.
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
  kRandomSquares,     // 128, seeded
  kBlind,             // 137, 138: evenly spaced slats widening about their centres
  kUnevenBlind,       // 139 to 142: slats of period X (or Y) that grow from one edge
  kRectangularShred,  // 143: squares growing about their centres
  kRectangles,        // 146 to 149: thin stripes across, plus the uneven blind
};
constexpr std::int32_t RectListVariant(RectList kind, std::int32_t flags = 0) {
  return (static_cast<std::int32_t>(kind) << 8) | flags;
}
void RectListReveal(const EffectArgs& args, std::int32_t variant);

// Polygon, ellipse and sector reveals.
enum class Shape : std::int32_t {
  kSweep,          // 144, 145 (kInverse: anticlockwise)
  kRotatingRect,   // 150
  kRotatingStar,   // 151
  kSpiralRect,     // 152
  kCircularShred,  // 153
  kRevealV,        // 154 to 157
  kBowTie,         // 158, 159 (kInverse: the tips reach twice as far)
  kDiagonalCross,  // 160, 161 (kInverse: the gaps close from the edges)
  kZigzag,         // 162, 163
  kDiamondShred,   // 164
  kRevealDiamond,  // 165, 166 (kInverse: a diamond hole shrinking to the centre)
  kDiagonalBox,    // 167
};
constexpr std::int32_t ShapeVariant(Shape kind, std::int32_t flags = 0) {
  return (static_cast<std::int32_t>(kind) << 8) | flags;
}
void ShapeReveal(const EffectArgs& args, std::int32_t variant);

// 129 to 136: the old image pushed (or, with kInverse, squeezed) away while the new
// picture enters; kAlongY moves vertically, kFromEnd towards the left or top.
void Motion(const EffectArgs& args, std::int32_t variant);

}  // namespace velora::transitions
