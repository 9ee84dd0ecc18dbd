// The cost of putting one full 24-bit frame on the screen, by way of presenting, beside
// the frame-copy floor (a memcpy of the frame). Run on an X display of the frame's size
// (present_compare.sh starts one and alternates the ways in one run):
//   present_bench WAY [FRAMES], WAY one of copy, surface, surface-composing, bands-ROWS,
//   sdl-surface, surface32, shm32, shm-double, texture, texture-software
// copy: the floor; surface: the window system's Present, the way the show presents;
// bands-ROWS: the same shared-memory presenter with bands of ROWS rows (bands-1080: the
// whole frame converted, then put at once);
// sdl-surface: the 24-bit frame converted into SDL's window surface and put (the way
// the window system falls back to where it cannot share images of its own);
// surface32: a frame already in the window surface's 32-bit format copied into it and
// put on the screen (what presenting would cost if the core composed in that format);
// surface-composing: the same, with a frame composed between presents (a copy of a
// prepared frame into the surface, the cheapest composing there is, not timed): the
// wall and processor time the show spends in Present while the server copies the frame
// before on its own;
// shm32: a prepared 32-bit shared-memory image put and waited for, with nothing
// converted or copied on our side: the bound of any presentation on X (of pixels the
// server has read before);
// shm-double: the frame converted into two shared-memory images in turn, each waited for
// only before it is written again (the server copies one frame while we convert the
// next; it costs a second frame of memory);
// texture and texture-software: a streaming 24-bit texture drawn by SDL's default or
// software renderer and presented whole, as the backend used to do.
// Prints the mode, the median wall milliseconds per frame over batches of ten frames,
// the processor milliseconds per frame of this process and (except with -composing)
// the milliseconds per frame its thread waited, runnable, for a processor.
#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/desktop/bgr_rows.h"
#include "platform/posix/desktop/sdl_session.h"
#include "platform/posix/desktop/sdl_windows.h"
#include "platform/posix/desktop/x11_shm_presenter.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A frame with something in every pixel (a gradient), rows padded to four bytes.
void Paint(std::uint8_t* data, int width, int height, std::ptrdiff_t stride) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = data + y * stride;
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
    }
  }
}

void Pump() {
  const auto until = Clock::now() + std::chrono::milliseconds(300);
  SDL_Event e;
  while (Clock::now() < until) {
    while (SDL_PollEvent(&e)) {
    }
    SDL_Delay(10);
  }
}

// Seconds this thread has waited, runnable, for a processor (the kernel's run delay).
double RunDelaySeconds() {
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  unsigned long long run = 0, delay = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &run, &delay) != 2) delay = 0;
    std::fclose(f);
  }
  return static_cast<double>(delay) / 1e9;
}

template <typename Step>
void Measure(const char* mode, int frames, Step&& step) {
  for (int i = 0; i < 10; ++i) step();  // warm-up: buffers made, pages touched
  std::vector<double> batches;
  const double delay_start = RunDelaySeconds();
  const double cpu_start = CpuSeconds();
  for (int done = 0; done < frames; done += 10) {
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) step();
    batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 10);
  }
  const double n = static_cast<double>(batches.size() * 10);
  const double cpu = (CpuSeconds() - cpu_start) * 1000 / n;
  const double delay = (RunDelaySeconds() - delay_start) * 1000 / n;
  std::sort(batches.begin(), batches.end());
  std::printf("%s %.3f %.3f %.3f\n", mode, batches[batches.size() / 2], cpu, delay);
}

// Like Measure, with `compose` run between the frames and left out of both times (the
// processor time is this thread's, in the timed step only).
template <typename Step, typename Compose>
void MeasureStepOnly(const char* mode, int frames, Step&& step, Compose&& compose) {
  for (int i = 0; i < 10; ++i) compose(), step();
  std::vector<double> batches;
  double cpu = 0;
  for (int done = 0; done < frames; done += 10) {
    double wall = 0;
    for (int i = 0; i < 10; ++i) {
      compose();
      const double cpu_start = ThreadCpuSeconds();
      const auto start = Clock::now();
      step();
      wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      cpu += ThreadCpuSeconds() - cpu_start;
    }
    batches.push_back(wall / 10);
  }
  std::sort(batches.begin(), batches.end());
  std::printf("%s %.3f %.3f\n", mode, batches[batches.size() / 2],
              cpu * 1000 / static_cast<double>(batches.size() * 10));
}

// A connection of our own to the display of an SDL window, whose completion events are
// ours alone, and the window's attributes.
struct OwnConnection {
  Display* display = nullptr;
  ::Window target = 0;
  XWindowAttributes attributes{};
};

bool OpenOwnConnection(SDL_Window* window, OwnConnection& connection) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  connection.display = XOpenDisplay(DisplayString(info.info.x11.display));
  if (!connection.display || !XShmQueryExtension(connection.display)) return false;
  connection.target = info.info.x11.window;
  XGetWindowAttributes(connection.display, connection.target, &connection.attributes);
  return true;
}

// A shared-memory image of the window's size and format, attached by the server.
struct SharedImage {
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
};

bool MakeSharedImage(const OwnConnection& connection, SharedImage& shared) {
  const XWindowAttributes& a = connection.attributes;
  shared.image = XShmCreateImage(connection.display, a.visual, a.depth, ZPixmap, nullptr,
                                 &shared.segment, a.width, a.height);
  if (!shared.image) return false;
  const std::size_t bytes =
      static_cast<std::size_t>(shared.image->bytes_per_line) * shared.image->height;
  shared.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  shared.segment.shmaddr = shared.image->data =
      static_cast<char*>(shmat(shared.segment.shmid, nullptr, 0));
  shared.segment.readOnly = True;
  XShmAttach(connection.display, &shared.segment);
  XSync(connection.display, False);
  shmctl(shared.segment.shmid, IPC_RMID, nullptr);
  std::memset(shared.image->data, 0x80, bytes);
  return true;
}

void FreeSharedImage(const OwnConnection& connection, SharedImage& shared) {
  XShmDetach(connection.display, &shared.segment);
  shared.image->data = nullptr;
  XDestroyImage(shared.image);
  shmdt(shared.segment.shmaddr);
}

// shm-double: the 24-bit frame converted into one of two shared-memory images in turn
// and put; an image is waited for only before it is written again, so that the server
// copies one frame while the next is converted into the other image.
int MeasureTwoImages(SDL_Window* window, int frames, const std::uint8_t* frame,
                     std::ptrdiff_t stride) {
  constexpr int kImages = 2;
  OwnConnection c;
  if (!OpenOwnConnection(window, c)) return 1;
  SharedImage images[kImages];
  unsigned long put_request[kImages]{};  // the last put from each image
  bool in_flight[kImages]{};
  for (SharedImage& shared : images) {
    if (!MakeSharedImage(c, shared)) return 1;
  }
  const int completion = XShmGetEventBase(c.display) + ShmCompletion;
  GC gc = XCreateGC(c.display, c.target, 0, nullptr);
  int next = 0;
  Measure("shm-double", frames, [&] {
    const int k = next;
    next = (next + 1) % kImages;
    while (in_flight[k]) {
      XEvent event;
      XNextEvent(c.display, &event);
      if (event.type != completion) continue;
      const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
      for (int j = 0; j < kImages; ++j) {
        if (done.shmseg == images[j].segment.shmseg && done.serial == put_request[j]) {
          in_flight[j] = false;
        }
      }
    }
    XImage* image = images[k].image;
    velora::platform::posix::CopyBgrToBgrx(reinterpret_cast<std::uint8_t*>(image->data),
                                           image->bytes_per_line, frame, stride, image->width,
                                           image->height);
    XShmPutImage(c.display, c.target, gc, image, 0, 0, 0, 0, image->width, image->height, True);
    put_request[k] = NextRequest(c.display) - 1;
    in_flight[k] = true;
    XFlush(c.display);
  });
  XFreeGC(c.display, gc);
  for (SharedImage& shared : images) FreeSharedImage(c, shared);
  XCloseDisplay(c.display);
  return 0;
}

// The peer way: one 32-bit shared-memory image, prepared once, put on the window through
// a connection of its own and waited for (the server's completion event) each frame.
int MeasureSharedImage(SDL_Window* window, int frames) {
  OwnConnection c;
  SharedImage shared;
  if (!OpenOwnConnection(window, c) || !MakeSharedImage(c, shared)) return 1;
  XImage* image = shared.image;
  const int completion = XShmGetEventBase(c.display) + ShmCompletion;
  GC gc = XCreateGC(c.display, c.target, 0, nullptr);
  Measure("shm32", frames, [&] {
    XShmPutImage(c.display, c.target, gc, image, 0, 0, 0, 0, image->width, image->height, True);
    XEvent event;
    do {
      XNextEvent(c.display, &event);
    } while (event.type != completion);
  });
  XFreeGC(c.display, gc);
  FreeSharedImage(c, shared);
  XCloseDisplay(c.display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int frames = std::max(10, argc > 2 ? std::atoi(argv[2]) : 200);
  const std::vector<std::string> modes = {"copy",        "surface",          "surface-composing",
                                          "sdl-surface", "surface32",        "shm32",
                                          "texture",     "texture-software", "shm-double"};
  const int band_rows = mode.rfind("bands-", 0) == 0 ? std::atoi(mode.c_str() + 6) : 0;
  if (std::find(modes.begin(), modes.end(), mode) == modes.end() && band_rows <= 0) {
    std::fprintf(stderr,
                 "usage: present_bench "
                 "copy|surface|surface-composing|bands-ROWS|sdl-surface|surface32|shm32|shm-double|"
                 "texture|texture-software [FRAMES]\n");
    return 2;
  }
  using namespace velora::platform;
  auto session = std::make_shared<posix::SdlSession>();
  auto windows = posix::CreateSdlWindowSystem(session);
  const auto monitors = windows->Monitors();
  if (monitors.empty()) {
    std::fprintf(stderr, "present_bench: no display\n");
    return 1;
  }
  const PixelRect screen = monitors[0].bounds;
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t{3};

  if (mode == "copy") {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
    std::vector<std::uint8_t> copy(frame.size());
    Paint(frame.data(), width, height, stride);
    Measure("copy", frames, [&] {
      std::memcpy(copy.data(), frame.data(), frame.size());
      frame[0] ^= copy[frame.size() / 2];  // keeps the copy from being optimised away
    });
    return 0;
  }
  if (mode == "surface-composing") {
    auto window = windows->CreateTopWindow(screen);
    if (!window) return 1;
    window->Show();
    Pump();
    const SurfaceView s = window->Surface();
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(s.stride * s.height));
    Paint(frame.data(), s.width, s.height, s.stride);
    MeasureStepOnly(
        "surface-composing", frames, [&] { window->Present(nullptr); },
        [&] { std::memcpy(s.data, frame.data(), frame.size()); });
    return 0;
  }
  if (mode == "surface") {
    auto window = windows->CreateTopWindow(screen);
    if (!window) return 1;
    window->Show();
    Pump();
    const SurfaceView s = window->Surface();
    Paint(s.data, s.width, s.height, s.stride);
    Measure("surface", frames, [&] { window->Present(nullptr); });
    return 0;
  }
  if (band_rows > 0) {
    SDL_Window* window = SDL_CreateWindow("", screen.left, screen.top, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
    auto presenter = posix::X11ShmPresenter::Create(
        info.info.x11.display, static_cast<WindowHandle>(info.info.x11.window), band_rows);
    if (!presenter) return 1;
    Pump();
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
    Paint(frame.data(), width, height, stride);
    const PixelRect whole{0, 0, width, height};
    Measure(mode.c_str(), frames,
            [&] { presenter->Present(frame.data(), stride, width, height, whole); });
    presenter.reset();
    SDL_DestroyWindow(window);
    return 0;
  }
  if (mode == "surface32" || mode == "sdl-surface" || mode == "shm32" || mode == "shm-double") {
    SDL_Window* window = SDL_CreateWindow("", screen.left, screen.top, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) return 1;
    if (mode == "shm32" || mode == "shm-double") {
      Pump();
      int result = 1;
      if (mode == "shm32") {
        result = MeasureSharedImage(window, frames);
      } else {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
        Paint(frame.data(), width, height, stride);
        result = MeasureTwoImages(window, frames, frame.data(), stride);
      }
      SDL_DestroyWindow(window);
      return result;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    const std::size_t bytes = static_cast<std::size_t>(surface->pitch) * surface->h;
    Pump();
    if (mode == "surface32") {
      std::vector<std::uint8_t> frame(bytes, 0x80);
      Measure("surface32", frames, [&] {
        std::memcpy(surface->pixels, frame.data(), bytes);
        SDL_UpdateWindowSurface(window);
      });
    } else {
      std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
      Paint(frame.data(), width, height, stride);
      Measure("sdl-surface", frames, [&] {
        posix::CopyBgrToBgrx(static_cast<std::uint8_t*>(surface->pixels), surface->pitch,
                             frame.data(), stride, width, height);
        SDL_UpdateWindowSurface(window);
      });
    }
    SDL_DestroyWindow(window);
    return 0;
  }
  // The texture path, as a window with a renderer draws a 24-bit frame.
  SDL_Window* window = SDL_CreateWindow("", screen.left, screen.top, width, height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, mode == "texture-software" ? SDL_RENDERER_SOFTWARE : 0);
  if (!renderer) return 1;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  std::fprintf(stderr, "renderer: %s\n", info.name);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
  Paint(frame.data(), width, height, stride);
  Pump();
  Measure(mode.c_str(), frames, [&] {
    SDL_UpdateTexture(texture, nullptr, frame.data(), static_cast<int>(stride));
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  });
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return 0;
}
