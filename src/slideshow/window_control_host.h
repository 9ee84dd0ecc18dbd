// A transition control put into a platform window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/windows.h"
#include "transitions/control_host.h"
#include "transitions/rect.h"
#include "transitions/velorscreen.h"

namespace velora::slideshow {

// Puts a transition control into a platform window: the control's message processing is
// the event loop's, its invalid areas gather into one dirty rectangle, and a repaint
// composes the control's frame into the window's surface and presents the dirty part.
// An invalid area that nobody repaints at once is repainted by a paint message queued
// on the event loop, as a window system would do.
class WindowControlHost : public transitions::ControlHost {
 public:
  WindowControlHost(platform::EventLoop& loop, platform::Window& window);
  ~WindowControlHost() override;
  WindowControlHost(const WindowControlHost&) = delete;
  WindowControlHost& operator=(const WindowControlHost&) = delete;

  // The control painted on Update; null while there is none.
  void SetControl(transitions::TCustomVelorscreen* control) { control_ = control; }
  platform::EventLoop& loop() { return loop_; }
  platform::Window& window() { return window_; }

  std::uint32_t TickCount() override { return loop_.TickCount(); }
  void ProcessMessages(std::uint32_t max_wait_ms) override { loop_.ProcessMessages(max_wait_ms); }
  void PostToMainThread(std::function<void()> task) override {
    loop_.PostToMainThread(std::move(task));
  }
  void InvalidateRect(const transitions::Rect& rect) override;
  void Update() override;
  transitions::BitmapView Surface() override;
  // On the diagnostics log, under the show's area.
  void ReportError(std::string_view what, std::string_view reason) override;

  // Marks the whole window invalid (for instance after it was resized or exposed).
  void InvalidateAll();
  bool HasDirty() const { return has_dirty_ || has_overlay_dirty_; }

  // Layers composed over the control's frame (the news overlay), given the surface and
  // the area being presented; empty: none.
  using OverlayPainter =
      std::function<void(transitions::BitmapView surface, const transitions::Rect& area)>;
  void SetOverlay(OverlayPainter painter) { overlay_ = std::move(painter); }
  // An area where only the layers changed: it is presented again with the layers
  // composed over the frame the control last painted, without painting the whole frame.
  void InvalidateOverlay(const transitions::Rect& rect);
  // How many times the window's surface was put on the screen: a mirror copies it again
  // only when this has moved.
  std::uint64_t PresentCount() const { return present_count_; }

 private:
  void QueuePaint();
  bool RestoreFrame(const transitions::Rect& area);

  platform::EventLoop& loop_;
  platform::Window& window_;
  transitions::TCustomVelorscreen* control_ = nullptr;
  bool has_dirty_ = false;
  bool paint_queued_ = false;
  std::uint64_t present_count_ = 0;
  transitions::Rect dirty_{};
  bool has_overlay_dirty_ = false;
  transitions::Rect overlay_dirty_{};
  OverlayPainter overlay_;
  // Lets a queued paint message know whether this host still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velora::slideshow
