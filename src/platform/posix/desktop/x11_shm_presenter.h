// Frames put on an X11 window through a shared-memory image of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "platform/windows.h"

namespace velora::platform::posix {

// Puts the core's 24-bit frames on an X11 window through one shared-memory image, on a
// display connection of its own. Only the area asked for is converted and put, in bands
// of rows where it is large: each band is put as soon as it is converted, and the server
// tells when it has copied it (its completion event), so the server copies one band
// while the next is converted, and the next frame is composed while the server copies.
// Before a band of the image is written again, Present waits for the server to finish
// the puts that read those rows, and then never longer than kCompletionWaitMs a frame:
// a server that stops answering delays a frame, it never holds the show. Main thread
// only.
class X11ShmPresenter {
 public:
  // How long Present waits for the server to finish with the image's rows before it
  // writes them anyway (a frame may then show torn; the show goes on).
  static constexpr int kCompletionWaitMs = 100;
  // The pixels of a band when it is not given: up to a 3840x2160 area is put at once,
  // larger ones in bands. Each band costs a put, a flush, a completion and often a wait
  // for it: on a busy two-core machine, where the server and we seldom ran at the same
  // time, frames of two to eight bands took 3-40 % longer than whole ones and more
  // processor time (present_bench's bands-N ways compare them). In the show a frame is
  // composed while the server copies the one before, so bands would only start that copy
  // sooner. Smaller bands pay where the server has a processor of its own.
  static constexpr int kBandPixels = 3840 * 2160;

  // A presenter for `window` on the display of `sdl_display` (the Xlib Display* of the
  // window's own connection, whose requests the presenter orders its first image after);
  // null where this way is not available: no MIT-SHM, a display that cannot share memory
  // with us (a remote one), a window whose visual is not 32-bit blue-green-red.
  // `band_rows`: the rows of a band; 0 for about kBandPixels a band.
  static std::unique_ptr<X11ShmPresenter> Create(void* sdl_display, WindowHandle window,
                                                 int band_rows = 0);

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
