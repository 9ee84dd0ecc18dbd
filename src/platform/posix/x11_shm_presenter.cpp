// Frames put on an X11 window through shared-memory images of our own.
#include "platform/posix/x11_shm_presenter.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "platform/posix/bgr_rows.h"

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
  // One shared-memory image and the puts from it that the server has not finished.
  struct Image {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    bool attached = false;
    int pending = 0;
  };

  Display* sdl_display = nullptr;
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion_type = 0;

  std::int32_t width = 0;
  std::int32_t height = 0;
  Image images[2];
  int most_images = 1;
  int made = 0;  // images made at the current size (a second one only once needed)
  int last = 1;  // the image put last

  ~State() {
    if (!display) return;
    {
      ErrorTrap trap(display);
      DropImages();
      if (gc) XFreeGC(display, gc);
    }
    XCloseDisplay(display);
  }

  // Makes a shared-memory image of width x height and has the server attach its memory.
  // The memory is marked for removal at once, so that it goes with the last of the two
  // sides that hold it, however the program ends (Linux lets the server attach memory so
  // marked while we hold it). With `confirm` the server's answer is waited for; else a
  // refusal shows as an error on a later call.
  bool MakeImage(Image& im, std::int32_t w, std::int32_t h, bool confirm,
                 const ErrorTrap& trap) {
    im = Image{};
    im.image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                               &im.segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!im.image) return false;
    if (im.image->bits_per_pixel != 32 || im.image->byte_order != LSBFirst) {
      FreeImage(im);
      return false;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(im.image->bytes_per_line) * static_cast<std::size_t>(h);
    im.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (im.segment.shmid < 0) {
      FreeImage(im);
      return false;
    }
    void* memory = shmat(im.segment.shmid, nullptr, 0);
    shmctl(im.segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
      FreeImage(im);
      return false;
    }
    im.segment.shmaddr = im.image->data = static_cast<char*>(memory);
    im.segment.readOnly = True;  // the server only reads from it
    im.attached = XShmAttach(display, &im.segment) != 0;
    if (confirm) XSync(display, False);
    if (!im.attached || trap.Failed()) {
      FreeImage(im);
      return false;
    }
    return true;
  }

  // Detaches and frees an image. The server handles the detach after the puts sent
  // before it, so an image still being copied is copied whole.
  void FreeImage(Image& im) {
    if (im.attached) XShmDetach(display, &im.segment);
    if (im.image) {
      im.image->data = nullptr;
      XDestroyImage(im.image);
    }
    if (im.segment.shmaddr) shmdt(im.segment.shmaddr);
    im = Image{};
  }

  void DropImages() {
    for (Image& im : images) FreeImage(im);
    made = 0;
  }

  // An image the server is done with; -1 when every image made is still being copied.
  int FreeImageIndex() const {
    // The one put last first: its memory is the likeliest to be still in the caches, and
    // a show that composes for longer than the server copies then uses one image only.
    for (int i : {last, 1 - last}) {
      if (i < made && images[i].pending == 0) return i;
    }
    return -1;
  }

  // Reads the server's completion events; waits up to `wait_ms` for one while no image
  // is free.
  void CollectCompletions(int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != completion_type) continue;
        const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
        for (Image& im : images) {
          if (im.image && im.segment.shmseg == done.shmseg && im.pending > 0) --im.pending;
        }
      }
      if (wait_ms <= 0 || FreeImageIndex() >= 0) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left) + 1);
    }
  }
};

X11ShmPresenter::X11ShmPresenter(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11ShmPresenter::~X11ShmPresenter() = default;

std::unique_ptr<X11ShmPresenter> X11ShmPresenter::Create(void* sdl_display, WindowHandle window,
                                                         int images) {
  auto* sdl = static_cast<Display*>(sdl_display);
  if (!sdl || window <= 0 || window > 0xFFFFFFFFll) return nullptr;
  auto state = std::make_unique<State>();
  state->sdl_display = sdl;
  state->most_images = std::clamp(images, 1, 2);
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
  if (!v || (v->c_class != TrueColor && v->c_class != DirectColor) || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF || (attributes.depth != 24 && attributes.depth != 32) ||
      ImageByteOrder(d) != LSBFirst || !ThirtyTwoBitsPerPixel(d, attributes.depth)) {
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
  State::Image probe;
  const bool shared = state->MakeImage(probe, 1, 1, true, trap);
  state->FreeImage(probe);
  XSync(d, False);
  if (!shared || !state->gc || trap.Failed()) return nullptr;
  return std::unique_ptr<X11ShmPresenter>(new X11ShmPresenter(std::move(state)));
}

bool X11ShmPresenter::Present(const std::uint8_t* frame, std::ptrdiff_t stride,
                              std::int32_t width, std::int32_t height, PixelRect area) {
  State& s = *state_;
  ErrorTrap trap(s.display);
  if (width != s.width || height != s.height) {
    // New images, and the whole frame: the window's screen copy is new. What the
    // window's own connection asked (the map, the new size) is done first.
    s.DropImages();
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

  s.CollectCompletions(0);
  int index = s.FreeImageIndex();
  if (index < 0 && s.made < s.most_images) {
    // Not waited for: the server may be busy with the other image (or serving another
    // client alone); a refusal fails the next call.
    if (!s.MakeImage(s.images[s.made], width, height, false, trap)) return false;
    index = s.made++;
  }
  if (index < 0) {
    s.CollectCompletions(kCompletionWaitMs);
    index = s.FreeImageIndex();
    // The server kept every image past the wait: reuse the older one anyway.
    if (index < 0) index = s.made == 1 ? 0 : 1 - s.last;
  }
  State::Image& im = s.images[index];
  XImage* image = im.image;
  auto* out = reinterpret_cast<std::uint8_t*>(image->data) + area.top * image->bytes_per_line +
              area.left * 4;
  CopyBgrToBgrx(out, image->bytes_per_line, frame + area.top * stride + area.left * 3, stride, w,
                h);
  XShmPutImage(s.display, s.window, s.gc, image, area.left, area.top, area.left, area.top,
               static_cast<unsigned>(w), static_cast<unsigned>(h), True);
  ++im.pending;
  s.last = index;
  XFlush(s.display);
  return !trap.Failed();
}

}  // namespace velora::platform::posix
