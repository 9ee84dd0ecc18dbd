// The catalog procedures that mix the old image and the new picture byte by byte
// (styles 168 to 172), and the blend they share with the other families.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/effect_catalog.h"
#include "transitions/rect.h"

namespace velora::transitions {

void Pixelate(const EffectArgs& args, std::int32_t variant);  // 168
void Dissolve(const EffectArgs& args, std::int32_t variant);  // 169
// 170 with kAlongY (one draw per row, bottom row first), 171 without (per column).
void RandomBars(const EffectArgs& args, std::int32_t variant);
void ChannelMix(const EffectArgs& args, std::int32_t variant);  // 172

// Every colour byte s of `screen` inside the rectangle (clipped to both bitmaps) becomes
// s + ((c (n - s)) >> 8), c = MulDiv(256, alpha, 100), n the byte of `picture` at the
// same place; the shift is arithmetic.
void BlendRect(Bitmap& screen, const Bitmap& picture, std::int32_t alpha, const Rect& rect);

}  // namespace velora::transitions
