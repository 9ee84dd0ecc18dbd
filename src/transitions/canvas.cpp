// A bitmap to draw on with a current clip region and a lock.
#include "transitions/canvas.h"

#include "transitions/blit.h"

namespace velora::transitions {

// Drawing calls hand the bitmap's view and the current clip, null when none is set, to the free
// functions of blit.h. No method here takes the lock; a caller sharing the canvas must hold it.
void Canvas::IntersectClip(const Region& region) {
  if (clip_) {
    // An empty intersection is still a clip, so later drawing changes nothing until the clip is
    // replaced or cleared.
    clip_ = *clip_ & region;
  } else {
    clip_ = region;
  }
}

void Canvas::FillRect(const Rect& rect, TColor color) {
  transitions::FillRect(bitmap_.View(), rect, color, Clip());
}

void Canvas::Fill(TColor color) {
  if (!clip_) {
    bitmap_.Fill(color);
    return;
  }
  transitions::FillRect(bitmap_.View(), Rect{0, 0, bitmap_.Width(), bitmap_.Height()}, color,
                        Clip());
}

void Canvas::Draw(std::int32_t x, std::int32_t y, ConstBitmapView src) {
  transitions::Draw(bitmap_.View(), x, y, src, Clip());
}

void Canvas::StretchDraw(const Rect& dst_rect, ConstBitmapView src) {
  transitions::StretchDraw(bitmap_.View(), dst_rect, src, Clip());
}

void Canvas::CopyRect(const Rect& dst_rect, ConstBitmapView src, const Rect& src_rect) {
  transitions::CopyRect(bitmap_.View(), dst_rect, src, src_rect, Clip());
}

}  // namespace velora::transitions
