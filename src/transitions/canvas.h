// A bitmap to draw on with a current clip region and a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "transitions/bitmap.h"
#include "transitions/rect.h"
#include "transitions/region.h"

namespace velora::transitions {

// A bitmap to draw on, with a current clip region (none: the whole bitmap) that every
// drawing call respects, and a lock that the transition control holds while it
// composes a frame. The lock is recursive (the thread holding it may take it again) and
// satisfies the standard Lockable requirements, so std::lock_guard, std::unique_lock
// and std::try_to_lock work with it.
class Canvas {
 public:
  Canvas() : mutex_(std::make_unique<std::recursive_mutex>()) {}
  explicit Canvas(Bitmap bitmap)
      : bitmap_(std::move(bitmap)), mutex_(std::make_unique<std::recursive_mutex>()) {}
  // Moving a canvas that another thread holds locked is the caller's error.
  Canvas(Canvas&&) noexcept = default;
  Canvas& operator=(Canvas&&) noexcept = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Bitmap& Image() { return bitmap_; }
  const Bitmap& Image() const { return bitmap_; }
  BitmapView View() { return bitmap_.View(); }
  ConstBitmapView View() const { return bitmap_.View(); }

  // The clip region, in bitmap coordinates; nullptr when drawing is not clipped.
  const Region* Clip() const { return clip_ ? &*clip_ : nullptr; }
  void SetClip(Region region) { clip_ = std::move(region); }
  // Restricts the current clip further (with no clip, the region becomes the clip).
  void IntersectClip(const Region& region);
  void ClearClip() { clip_.reset(); }

  void FillRect(const Rect& rect, TColor color);
  // Fills the whole bitmap (through the clip).
  void Fill(TColor color);
  // The whole of `src` at (x, y) in its own size.
  void Draw(std::int32_t x, std::int32_t y, ConstBitmapView src);
  // The whole of `src` stretched into the rectangle (mirrored when it is flipped).
  void StretchDraw(const Rect& dst_rect, ConstBitmapView src);
  // The source rectangle of `src` stretched into the destination rectangle; see
  // CopyRect in blit.h for the mapping and clipping.
  void CopyRect(const Rect& dst_rect, ConstBitmapView src, const Rect& src_rect);

  void lock() { mutex_->lock(); }
  bool try_lock() { return mutex_->try_lock(); }
  void unlock() { mutex_->unlock(); }

 private:
  Bitmap bitmap_;
  std::optional<Region> clip_;
  std::unique_ptr<std::recursive_mutex> mutex_;
};

}  // namespace velora::transitions
