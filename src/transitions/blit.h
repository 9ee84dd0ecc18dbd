// Copies between bitmaps: plain, stretched, mirrored and through a clip region.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/rect.h"
#include "transitions/region.h"

namespace velora::transitions {

// Sets n pixels (3 bytes each) from p on to the colour (0x00BBGGRR).
void FillPixels(std::uint8_t* p, std::int32_t n, TColor color);

// Fills the rectangle (normalised, clipped to the bitmap and, when given, to the clip
// region) with the colour.
void FillRect(BitmapView dst, const Rect& rect, TColor color, const Region* clip = nullptr);

// Copies the source rectangle of `src` into the destination rectangle of `dst`,
// stretching by nearest neighbour, as the system's stretched blit in its plain
// colour-on-colour mode.
//
// Mapping. Let D and S be the rectangles normalised, dw, dh and sw, sh their sizes. The
// copy is mirrored horizontally when exactly one of the two rectangles is flipped
// horizontally (right < left), and likewise vertically. The destination pixel
// (D.left + i, D.top + j), 0 <= i < dw, 0 <= j < dh, takes the source pixel
//   (S.left + floor((2u + 1) * sw / (2 * dw)), S.top + floor((2v + 1) * sh / (2 * dh)))
// with u = i, or dw - 1 - i when mirrored horizontally, and v = j, or dh - 1 - j when
// mirrored vertically: the source pixel under the centre of the destination pixel.
// Sizes equal and nothing mirrored, this is a plain copy (u maps to S.left + u).
//
// Clipping. Only destination pixels inside `dst` and inside `clip` (when given) are
// written; a destination pixel whose source pixel lies outside `src` is left as it is.
// Empty rectangles draw nothing. `dst` and `src` may be the same bitmap, also with
// overlapping rectangles: the result is as if the source had been copied aside first.
void CopyRect(BitmapView dst, const Rect& dst_rect, ConstBitmapView src, const Rect& src_rect,
              const Region* clip = nullptr);

// Stretched copies gather pixels with the processor's 64-byte byte permutes where it has
// them. Turning them off makes every copy use the 16-byte shuffles, as on processors
// without them (so that tests can check both on one machine). Returns the setting before.
bool AllowWidePermutes(bool allow);

// The whole of `src` at (x, y) in its own size.
void Draw(BitmapView dst, std::int32_t x, std::int32_t y, ConstBitmapView src,
          const Region* clip = nullptr);

// The whole of `src` stretched into the destination rectangle.
void StretchDraw(BitmapView dst, const Rect& dst_rect, ConstBitmapView src,
                 const Region* clip = nullptr);

}  // namespace velora::transitions
