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
// of rows: each band is put as soon as it is converted, and the server tells when it has
// copied it (its completion event), so the server copies one band while the next is
// converted, and the next frame is composed while the server copies the last bands.
// Before a band of the image is written again, Present waits for the server to finish
// the puts that read those rows, and then never longer than kCompletionWaitMs a frame:
// a server that stops answering delays a frame, it never holds the show. Main thread
// only.
class X11ShmPresenter {
 public:
  // How long Present waits for the server to finish with the image's rows before it
  // writes them anyway (a frame may then show torn; the show goes on).
  static constexpr int kCompletionWaitMs = 100;
  // The pixels of a band when it is not given: a 1920x1080 frame is put in two bands of
  // 540 rows; a narrow area in fewer, taller bands. Each band costs a put, a flush and a
  // completion, 20-30 microseconds of our processor time on a busy two-core virtual
  // machine: smaller bands overlap more of the conversion with the server's copy but
  // cost more, and gained no time there (present_bench's bands-N ways compare them).
  static constexpr int kBandPixels = 1920 * 540;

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
