// What the transition control needs of its window and its event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "transitions/bitmap.h"
#include "transitions/rect.h"

namespace velora::transitions {

// What the transition control needs of the window it lives in and of the event loop it
// runs on. The show window gives it one; tests give it a headless one.
class ControlHost {
 public:
  virtual ~ControlHost() = default;

  // Milliseconds of the event loop's clock.
  virtual std::uint32_t TickCount() = 0;

  // Processes the pending messages of the event loop; when none is pending, waits for one
  // at most `max_wait_ms` milliseconds. Never spins: it sleeps while it waits.
  virtual void ProcessMessages(std::uint32_t max_wait_ms) = 0;

  // Queues a function to run on the main thread from the event loop. May be called from
  // any thread.
  virtual void PostToMainThread(std::function<void()> task) = 0;

  // The area of the parent window (in its client coordinates) needs repainting; the
  // background is not erased.
  virtual void InvalidateRect(const Rect& rect) = 0;

  // Repaints the invalid area now (the control's Paint runs inside).
  virtual void Update() = 0;

  // The parent window's pixels, where the control draws its paint buffer.
  virtual BitmapView Surface() = 0;

  // An error the control swallowed in order to go on (a step of the animation thread that
  // failed is skipped): what failed and why, for the host's diagnostics log. Called on
  // the main thread.
  virtual void ReportError(std::string_view what, std::string_view reason) = 0;
};

}  // namespace velora::transitions
