#include "slideshow/window_control_host.h"

#include <algorithm>

namespace velora::slideshow {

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

void WindowControlHost::InvalidateRect(const transitions::Rect& rect) {
  const platform::SurfaceView s = window_.Surface();
  const transitions::Rect r{std::max(rect.left, 0), std::max(rect.top, 0),
                            std::min(rect.right, s.width), std::min(rect.bottom, s.height)};
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (!has_dirty_) {
    dirty_ = r;
    has_dirty_ = true;
  } else {
    dirty_ = {std::min(dirty_.left, r.left), std::min(dirty_.top, r.top),
              std::max(dirty_.right, r.right), std::max(dirty_.bottom, r.bottom)};
  }
  if (paint_queued_) return;
  paint_queued_ = true;
  std::shared_ptr<bool> alive = alive_;
  loop_.PostToMainThread([this, alive] {
    if (!*alive) return;
    paint_queued_ = false;
    Update();
  });
}

void WindowControlHost::InvalidateAll() {
  const platform::SurfaceView s = window_.Surface();
  InvalidateRect(transitions::Rect{0, 0, s.width, s.height});
}

void WindowControlHost::Update() {
  if (!has_dirty_) return;
  const transitions::Rect r = dirty_;
  has_dirty_ = false;
  if (control_) control_->HandlePaint();
  const platform::PixelRect dirty{r.left, r.top, r.right, r.bottom};
  window_.Present(&dirty);
}

transitions::BitmapView WindowControlHost::Surface() {
  const platform::SurfaceView s = window_.Surface();
  return transitions::BitmapView{s.data, s.width, s.height, s.stride};
}

}  // namespace velora::slideshow
