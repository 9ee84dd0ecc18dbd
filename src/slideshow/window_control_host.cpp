// A transition control put into a platform window.
#include "slideshow/window_control_host.h"

#include <algorithm>

#include "platform/log.h"

namespace velora::slideshow {

// Collects the areas that a transition control and the layers above it mark as changed, and
// presents them on the window. Marking enlarges one of two rectangles, one for the frame and one
// for the layers alone, and posts a paint unless one is already waiting. Update joins both, brings
// the control's frame into the surface, lets the overlay draw on top and presents the result.
// Posted paints can outlive the host, so they check a shared flag first.
WindowControlHost::WindowControlHost(platform::EventLoop& loop, platform::Window& window)
    : loop_(loop), window_(window) {
  window_.SetPaintHandler([this] {
    InvalidateAll();
    Update();
  });
}

WindowControlHost::~WindowControlHost() {
  *alive_ = false;
  window_.SetPaintHandler({});
}

namespace {

// Grows `into` to hold `r` (or sets it when it holds nothing yet).
void Unite(bool& has, transitions::Rect& into, const transitions::Rect& r) {
  if (!has) {
    into = r;
    has = true;
  } else {
    // The result is the bounding box, which may take in unchanged pixels: {0, 0, 10, 10} and {90,
    // 90, 100, 100} give {0, 0, 100, 100}.
    into = {std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
            std::max(into.bottom, r.bottom)};
  }
}

}  // namespace

void WindowControlHost::InvalidateRect(const transitions::Rect& rect) {
  const platform::SurfaceView s = window_.Surface();
  const transitions::Rect r = transitions::Intersect(rect, {0, 0, s.width, s.height});
  if (r.Empty()) return;
  Unite(has_dirty_, dirty_, r);
  QueuePaint();
}

void WindowControlHost::InvalidateOverlay(const transitions::Rect& rect) {
  const platform::SurfaceView s = window_.Surface();
  const transitions::Rect r = transitions::Intersect(rect, {0, 0, s.width, s.height});
  if (r.Empty()) return;
  Unite(has_overlay_dirty_, overlay_dirty_, r);
  QueuePaint();
}

void WindowControlHost::QueuePaint() {
  if (paint_queued_) return;
  paint_queued_ = true;
  std::shared_ptr<bool> alive = alive_;
  loop_.PostToMainThread([this, alive] {
    if (!*alive) return;
    // Cleared before Update, so that an area marked during the painting can queue a paint of its
    // own.
    paint_queued_ = false;
    Update();
  });
}

void WindowControlHost::InvalidateAll() {
  const platform::SurfaceView s = window_.Surface();
  InvalidateRect(transitions::Rect{0, 0, s.width, s.height});
}

void WindowControlHost::Update() {
  if (!has_dirty_ && !has_overlay_dirty_) return;
  transitions::Rect r = dirty_;
  const bool frame_changed = has_dirty_;
  has_dirty_ = false;
  if (has_overlay_dirty_) {
    // When only the layers changed, dirty_ still holds an old rectangle; starting from false makes
    // Unite overwrite it instead of joining it.
    bool has = frame_changed;
    Unite(has, r, overlay_dirty_);
    has_overlay_dirty_ = false;
  }
  if (control_) {
    if (frame_changed || !RestoreFrame(r)) control_->HandlePaint();
  }
  if (overlay_) overlay_(Surface(), r);
  const platform::PixelRect dirty{r.left, r.top, r.right, r.bottom};
  window_.Present(&dirty);
  ++present_count_;
}

bool WindowControlHost::RestoreFrame(const transitions::Rect& area) {
  // A control that paints straight into the surface composes the area again.
  if (control_->RepaintArea(area)) return true;
  // Otherwise the control's last frame lies in its paint buffer; where the buffer covers
  // the area the surface is restored from it, row by row, and nothing else is painted.
  const transitions::Bitmap& frame = control_->PaintBuffer();
  const transitions::Rect placed{control_->Left, control_->Top, control_->Left + frame.Width(),
                                 control_->Top + frame.Height()};
  if (control_->TransparentDraw || frame.Empty() || transitions::Intersect(area, placed) != area)
    return false;
  const transitions::BitmapView surface = Surface();
  // Three bytes a pixel. Buffer offsets count from the control's corner, surface offsets from the
  // window's: with the control at left 10, an area starting at 30 is read from byte 60 of its row
  // and written at byte 90.
  const auto n = static_cast<std::size_t>(3 * area.Width());
  for (std::int32_t y = area.top; y < area.bottom; ++y)
    std::copy_n(
        frame.Row(y - placed.top) + 3 * static_cast<std::ptrdiff_t>(area.left - placed.left), n,
        surface.Row(y) + 3 * static_cast<std::ptrdiff_t>(area.left));
  return true;
}

void WindowControlHost::ReportError(std::string_view what, std::string_view reason) {
  platform::LogError(platform::LogArea::kShow, what, reason);
}

transitions::BitmapView WindowControlHost::Surface() {
  const platform::SurfaceView s = window_.Surface();
  return transitions::BitmapView{s.data, s.width, s.height, s.stride};
}

}  // namespace velora::slideshow
