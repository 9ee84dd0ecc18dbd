// The catalog procedures that mix the old image and the new picture byte by byte, and the
// blend they share with the other families. They draw between the first and the last
// frame only.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/effect_catalog.h"
#include "transitions/rect.h"

namespace velora::transitions {

// A zoom into the centre of the old image, a cross-blend, and a zoom out of the new
// picture.
void Pixelate(const EffectArgs& args, FrameOut& out);
// Every pixel takes the new picture's when its draw from the per-transition seed lies
// below the progress; the draws are kept in the transition's state.
void Dissolve(const EffectArgs& args, FrameOut& out);
// Whole rows (kAlongY: one draw per row, bottom row first) or columns (one per column)
// of the new picture, drawn from the per-transition seed.
void RandomBars(const EffectArgs& args, FrameOut& out);
// The new picture's colours one channel at a time, in an order drawn per transition.
void ChannelMix(const EffectArgs& args, FrameOut& out);

// Every colour byte s of `screen` inside the rectangle (clipped to both bitmaps) becomes
// s + ((c (n - s)) >> 8), c = MulDiv(256, alpha, 100), n the byte of `picture` at the
// same place; the shift is arithmetic.
void BlendRect(Bitmap& screen, const Bitmap& picture, std::int32_t alpha, const Rect& rect);

}  // namespace velora::transitions
