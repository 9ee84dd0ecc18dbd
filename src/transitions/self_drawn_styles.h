// The self-drawn styles: the cross-fade and the pivots. Both write straight into the
// screen bitmap, which holds the old image; the picture is the new one, of the same size.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/effect_catalog.h"

namespace velora::transitions {

// Every colour byte becomes old·(100 − p) div 100 + p·new div 100.
void BlendBitmaps(Bitmap& screen, const Bitmap& picture, std::int32_t progress);

// The picture turned by (100 − p)·π/200 about the pivot (px, py): every screen pixel whose
// turned-back position, rounded to the nearest integer (ties to even), lies inside the
// picture takes that picture pixel; the others keep the old image.
void RotateBitmap(Bitmap& screen, const Bitmap& picture, std::int32_t progress,
                  std::int32_t pivot_x, std::int32_t pivot_y);

// The drawing functions of the fade (one member) and of the pivots, whose variant indexes
// the corners they turn about (std::out_of_range for one outside the table).
void DrawFadeStyle(const EffectArgs& args, FrameOut& out);
void DrawPivotStyle(const EffectArgs& args, FrameOut& out);

}  // namespace velora::transitions
