// Frames put on an X11 window through a shared-memory image of our own.
#include "platform/posix/desktop/x11_shm_presenter.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/posix/desktop/bgr_rows.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace velora::platform::posix {

namespace {

// The connection whose protocol errors are being counted, the count, and the handler
// that takes everybody else's errors meanwhile.
std::atomic<Display*> g_trapped{nullptr};
std::atomic<int> g_trapped_errors{0};
XErrorHandler g_previous_handler = nullptr;

int CountOrPassOnError(Display* display, XErrorEvent* error) {
  if (display == g_trapped.load()) {
    ++g_trapped_errors;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

// While it lives, the errors the server reports about our own connection's requests are
// counted (a window gone, memory the server cannot attach) instead of logged as
// unexpected; errors on other connections go to the handler there was before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display)
      : start_(g_trapped_errors.load()), previous_(XSetErrorHandler(CountOrPassOnError)) {
    if (previous_ != CountOrPassOnError) g_previous_handler = previous_;
    outer_ = g_trapped.exchange(display);
  }
  ~ErrorTrap() {
    g_trapped.store(outer_);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool Failed() const { return g_trapped_errors.load() != start_; }

 private:
  const int start_;
  const XErrorHandler previous_;
  Display* outer_ = nullptr;
};

// True when images of `depth` are stored with 32 bits a pixel on this display.
bool ThirtyTwoBitsPerPixel(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) found = formats[i].bits_per_pixel == 32;
  }
  if (formats) XFree(formats);
  return found;
}

}  // namespace

struct X11ShmPresenter::State {
  // A band put from the image that the server has not finished copying: the request's
  // number and the rows and columns of the image it reads.
  struct Put {
    unsigned long request = 0;
    PixelRect rows;
  };

  Display* sdl_display = nullptr;
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion_type = 0;
  int band_rows = 0;  // 0: bands of about kBandPixels

  std::int32_t width = 0;
  std::int32_t height = 0;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  bool attached = false;
  // In request order, which is the order the server copies them in.
  std::deque<Put> in_flight;

  ~State() {
    if (!display) return;
    {
      ErrorTrap trap(display);
      FreeImage();
      if (gc) XFreeGC(display, gc);
    }
    XCloseDisplay(display);
  }

  // Makes the shared-memory image of w x h and has the server attach its memory. The
  // memory is marked for removal at once, so that it goes with the last of the two sides
  // that hold it, however the program ends (Linux lets the server attach memory so
  // marked while we hold it). With `confirm` the server's answer is waited for; else a
  // refusal shows as an error on a later call.
  bool MakeImage(std::int32_t w, std::int32_t h, bool confirm, const ErrorTrap& trap) {
    FreeImage();
    image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                            &segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image) return false;
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
      FreeImage();
      return false;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(h);
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0) {
      FreeImage();
      return false;
    }
    void* memory = shmat(segment.shmid, nullptr, 0);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
      segment.shmaddr = nullptr;
      FreeImage();
      return false;
    }
    segment.shmaddr = image->data = static_cast<char*>(memory);
    segment.readOnly = True;  // the server only reads from it
    attached = XShmAttach(display, &segment) != 0;
    if (confirm) XSync(display, False);
    if (!attached || trap.Failed()) {
      FreeImage();
      return false;
    }
    return true;
  }

  // Detaches and frees the image. The server handles the detach after the puts sent
  // before it, so a band still being copied is copied whole.
  void FreeImage() {
    if (attached) XShmDetach(display, &segment);
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (segment.shmaddr) shmdt(segment.shmaddr);
    segment = XShmSegmentInfo{};
    image = nullptr;
    attached = false;
    in_flight.clear();
  }

  // Reads the server's completion events. A completion tells that the server has
  // handled every request up to the put it answers (it handles a connection's requests
  // in order), so every put up to that one is done.
  void CollectCompletions() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != completion_type) continue;
      const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
      if (done.shmseg != segment.shmseg) continue;
      // Compared by their difference: the numbers wrap on a long-lived connection.
      while (!in_flight.empty() &&
             static_cast<long>(done.serial - in_flight.front().request) >= 0) {
        in_flight.pop_front();
      }
    }
  }

  // True while a put the server has not finished reads any of `rows` of the image.
  bool InFlight(const PixelRect& rows) const {
    return std::any_of(in_flight.begin(), in_flight.end(), [&](const Put& put) {
      return put.rows.left < rows.right && rows.left < put.rows.right &&
             put.rows.top < rows.bottom && rows.top < put.rows.bottom;
    });
  }

  // Waits until no unfinished put reads `rows`, or until `deadline`; false when the
  // deadline came first (the rows are then written anyway: at worst a torn frame).
  bool WaitUntilFree(const PixelRect& rows, std::chrono::steady_clock::time_point deadline) {
    if (!InFlight(rows)) return true;
    CollectCompletions();
    while (InFlight(rows)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        // Not waited for again: the frame is written over whatever the server still
        // reads, and the completions that come late change nothing.
        in_flight.clear();
        return false;
      }
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left) + 1);
      CollectCompletions();
    }
    return true;
  }

  // Rows a band: about kBandPixels, so that a narrow area is not cut into many puts.
  int BandRows(int area_width) const {
    if (band_rows > 0) return band_rows;
    return std::max(kBandPixels / std::max(area_width, 1), 1);
  }
};

X11ShmPresenter::X11ShmPresenter(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11ShmPresenter::~X11ShmPresenter() = default;

std::unique_ptr<X11ShmPresenter> X11ShmPresenter::Create(void* sdl_display, WindowHandle window,
                                                         int band_rows) {
  auto* sdl = static_cast<Display*>(sdl_display);
  if (!sdl || window <= 0 || window > 0xFFFFFFFFll) return nullptr;
  auto state = std::make_unique<State>();
  state->sdl_display = sdl;
  state->band_rows = std::max(band_rows, 0);
  state->window = static_cast<::Window>(window);
  // A connection of our own: its completion events and errors are ours alone, and
  // waiting on it never takes events from the window's own connection.
  state->display = XOpenDisplay(DisplayString(sdl));
  if (!state->display) return nullptr;
  Display* d = state->display;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(d, &major, &minor, &pixmaps)) return nullptr;
  ErrorTrap trap(d);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, state->window, &attributes) || trap.Failed()) return nullptr;
  const Visual* v = attributes.visual;
  // The frame's bytes become blue, green, red, opaque alpha: the pixel 0xAARRGGBB stored
  // with its low byte first. Other visuals (16 bits, other orders) go another way. SDL
  // may give its windows a direct-colour visual, with a colour map that keeps every
  // channel value as it is.
  if (!v || (v->c_class != TrueColor && v->c_class != DirectColor) || v->red_mask != 0xFF0000 ||
      v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
      (attributes.depth != 24 && attributes.depth != 32) || ImageByteOrder(d) != LSBFirst ||
      !ThirtyTwoBitsPerPixel(d, attributes.depth)) {
    return nullptr;
  }
  state->visual = attributes.visual;
  state->depth = attributes.depth;
  XGCValues values{};
  values.graphics_exposures = False;
  state->gc = XCreateGC(d, state->window, GCGraphicsExposures, &values);
  state->completion_type = XShmGetEventBase(d) + ShmCompletion;
  // A server that cannot reach our memory (another machine's) refuses the attach: try
  // one small image before anything is presented.
  const bool shared = state->MakeImage(1, 1, true, trap);
  state->FreeImage();
  XSync(d, False);
  if (!shared || !state->gc || trap.Failed()) return nullptr;
  return std::unique_ptr<X11ShmPresenter>(new X11ShmPresenter(std::move(state)));
}

bool X11ShmPresenter::Present(const std::uint8_t* frame, std::ptrdiff_t stride, std::int32_t width,
                              std::int32_t height, PixelRect area) {
  State& s = *state_;
  ErrorTrap trap(s.display);
  if (width != s.width || height != s.height) {
    // A new image, and the whole frame: the window's screen copy is new. What the
    // window's own connection asked (the map, the new size) is done first.
    s.FreeImage();
    s.width = width;
    s.height = height;
    area = {0, 0, width, height};
    XSync(s.sdl_display, False);
  }
  area.left = std::clamp(area.left, 0, width);
  area.top = std::clamp(area.top, 0, height);
  area.right = std::clamp(area.right, area.left, width);
  area.bottom = std::clamp(area.bottom, area.top, height);
  const int w = area.right - area.left;
  const int h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return !trap.Failed();
  // Not waited for: the server may be busy serving another client; a refusal fails the
  // next call.
  if (!s.image && !s.MakeImage(width, height, false, trap)) return false;

  // Band by band: each band is converted and put as soon as the server is done with
  // what the last frames put from its rows, so that the server copies a band while the
  // next one is converted. The first bands put are the first copied, so a frame mostly
  // waits only for the first band of the frame before.
  const int rows = s.BandRows(w);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompletionWaitMs);
  // What the server has finished since the last frame (also keeps the record of puts
  // short while frames put areas that never meet).
  s.CollectCompletions();
  bool waiting = true;
  for (int top = area.top; top < area.bottom; top += rows) {
    const PixelRect band{area.left, top, area.right, std::min(top + rows, area.bottom)};
    // A server that holds every put past the bound: the rest of the frame is written
    // without waiting again.
    if (waiting) waiting = s.WaitUntilFree(band, deadline);
    const int band_height = band.bottom - band.top;
    auto* out = reinterpret_cast<std::uint8_t*>(s.image->data) +
                band.top * s.image->bytes_per_line + band.left * 4;
    CopyBgrToBgrx(out, s.image->bytes_per_line, frame + band.top * stride + band.left * 3, stride,
                  w, band_height);
    XShmPutImage(s.display, s.window, s.gc, s.image, band.left, band.top, band.left, band.top,
                 static_cast<unsigned>(w), static_cast<unsigned>(band_height), True);
    s.in_flight.push_back({NextRequest(s.display) - 1, band});  // the put's own number
    XFlush(s.display);
  }
  return !trap.Failed();
}

}  // namespace velora::platform::posix
