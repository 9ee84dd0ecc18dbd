// Frames put on an X11 window through shared-memory images of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "platform/windows.h"

namespace velora::platform::posix {

// Puts the core's 24-bit frames on an X11 window through shared-memory images, on a
// display connection of its own. Only the area asked for is converted and put; the
// server tells when it has copied an image (its completion event) instead of being
// waited for at once, so the next frame is composed while the server copies the one
// before. Present waits only when every image is still being copied, and then never
// longer than kCompletionWaitMs: a server that stops answering delays a frame, it never
// holds the show. Main thread only.
class X11ShmPresenter {
 public:
  // How long Present waits for the server to finish with an image before it reuses the
  // image anyway (a frame may then show torn; the show goes on).
  static constexpr int kCompletionWaitMs = 100;

  // A presenter for `window` on the display of `sdl_display` (the Xlib Display* of the
  // window's own connection, whose requests the presenter orders its first image after);
  // null where this way is not available: no MIT-SHM, a display that cannot share memory
  // with us (a remote one), a window whose visual is not 32-bit blue-green-red.
  // `images`: 1, or 2 to convert a frame into one image while the server still copies
  // the other. One is the windows' way: on a busy two-core machine the conversion and
  // the server's copy running at once slowed each other more than they gained (and a
  // second image costs a frame's memory); present_bench compares the two.
  static std::unique_ptr<X11ShmPresenter> Create(void* sdl_display, WindowHandle window,
                                                 int images = 1);

  ~X11ShmPresenter();
  X11ShmPresenter(const X11ShmPresenter&) = delete;
  X11ShmPresenter& operator=(const X11ShmPresenter&) = delete;

  // Converts `area` of the frame (width x height pixels of 24 bits, rows `stride` bytes
  // apart) and puts it at the same place in the window. The whole frame when the size
  // changed since the last call (the window's screen copy is new). False when this way
  // failed (an X error, the window gone): the caller presents another way from then on.
  bool Present(const std::uint8_t* frame, std::ptrdiff_t stride, std::int32_t width,
               std::int32_t height, PixelRect area);

 private:
  struct State;
  explicit X11ShmPresenter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velora::platform::posix
