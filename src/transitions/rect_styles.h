// The rectangle family: styles that copy a source rectangle of the new picture into a
// destination rectangle of the screen, stretching, after up to three partial copies.
// Each member is a row of a constant table, evaluated by one function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "transitions/effect_catalog.h"
#include "transitions/geometry.h"
#include "transitions/rect.h"

namespace velora::transitions {

// One copy of a rectangle style's frame. A partial copy may be mirrored: its destination
// is then flipped (right < left or bottom < top) and its source clipped to the picture.
struct RectCopy {
  Rect dst;
  Rect src;
  bool clip_src = false;
};

// The copies of one frame: the partial copies drawn at once (each followed by an
// invalidation of its destination), and the final destination D and source S that are
// copied, stretching, between the first and the last frame.
struct RectangleFrame {
  std::array<RectCopy, 3> partial{};
  std::int32_t partial_count = 0;
  Rect dst;
  Rect src;
};

// The number of members of the family (the rows of its table).
std::size_t RectangleStyleCount();

// The copies of member `variant` at geometry `g`; std::out_of_range for a variant
// outside the table.
RectangleFrame RectangleStyleFrame(std::int32_t variant, const FrameGeometry& g);

// The family's drawing function.
void DrawRectangleStyle(const EffectArgs& args, FrameOut& out);

}  // namespace velora::transitions
