// Windows over SDL2 on X11: borderless, child and foreign windows and their surfaces.
#include "platform/posix/desktop/sdl_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/posix/desktop/bgr_rows.h"
#include "platform/posix/desktop/sdl_session.h"
#include "platform/posix/desktop/x11_screen.h"
#include "platform/posix/desktop/x11_shm_presenter.h"

namespace velora::platform::posix {

namespace {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// True when a pixel of `format` is the 32-bit word 0xAARRGGBB (or with X for A) in
// native order, which on a little-endian machine is the bytes blue, green, red, alpha.
bool IsNativeXrgb(Uint32 format) {
  return SDL_BYTEORDER == SDL_LIL_ENDIAN &&
         (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888);
}

class SdlWindow final : public Window, public SdlWindowTarget {
 public:
  // `foreign`: a window of another program that we draw into (and never destroy).
  SdlWindow(std::shared_ptr<SdlSession> session, SdlPtr<SDL_Window> window, bool foreign)
      : session_(std::move(session)), window_(std::move(window)), foreign_(foreign) {
    // The core composes every pixel, so on X the frame goes to the server in shared
    // memory, with no OpenGL in the way: our own shared-memory image where the display
    // allows it, else the window's own surface (the session turns SDL's texture-backed
    // surfaces off). Where SDL has neither (Wayland), a renderer draws the frame as a
    // texture: accelerated where the system has it, software otherwise, and always
    // software for a foreign window, which keeps the visual its owner gave it.
    void* x_display = ReadX11Ids();
    if (session_->OnX11() && x_display) shm_ = X11ShmPresenter::Create(x_display, handle_);
    if (!shm_) UseSdlPresentation();
    // A renderer may have recreated the X window (for OpenGL): read its id after it.
    x_display = ReadX11Ids();
    // Its owner may destroy it at any time: the event loop hears of it and closes us.
    if (foreign_ && x_display) WatchForeignWindow(x_display, handle_);
    id_ = SDL_GetWindowID(window_.get());
    session_->Register(id_, this);
    // SDL wakes a waiting event loop by sending an event to its newest window; sent to
    // a foreign window, that event goes to the window's owner and the loop sleeps on
    // (the preview's animation thread would stall). A hidden window of ours, made after
    // the foreign one, takes those wake-ups instead. It is never mapped.
    if (foreign_) {
      waker_.reset(SDL_CreateWindow(
          "", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR));
    }
  }

  ~SdlWindow() override {
    session_->Unregister(id_);
    waker_.reset();
    shm_.reset();
    texture_.reset();
    renderer_.reset();
    window_.reset();  // frees the window surface with it
  }

  bool Ready() const { return shm_ || use_window_surface_ || renderer_ != nullptr; }

  WindowHandle Handle() override { return handle_; }

  void SetBounds(const PixelRect& b) override {
    if (foreign_) return;
    SDL_SetWindowPosition(window_.get(), b.left, b.top);
    SDL_SetWindowSize(window_.get(), std::max(1, b.right - b.left), std::max(1, b.bottom - b.top));
  }

  PixelRect Bounds() override {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    SDL_GetWindowSize(window_.get(), &w, &h);
    return {x, y, x + w, y + h};
  }

  // A foreign window is shown and hidden by its owner, never by us.
  void Show() override {
    if (foreign_) return;
    SDL_ShowWindow(window_.get());
    SDL_RaiseWindow(window_.get());
  }
  void Hide() override {
    if (!foreign_) SDL_HideWindow(window_.get());
  }
  bool Visible() override { return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_SHOWN) != 0; }

  void SetTopMost(bool on) override {
    if (!foreign_) SDL_SetWindowAlwaysOnTop(window_.get(), on ? SDL_TRUE : SDL_FALSE);
  }

  SurfaceView Surface() override {
    FitSurface();
    return {pixels_.data(), width_, height_, stride_};
  }

  void Present(const PixelRect* dirty) override {
    if (!Ready()) return;
    FitSurface();
    if (width_ <= 0 || height_ <= 0) return;
    PixelRect area{0, 0, width_, height_};
    if (dirty) {
      area.left = std::clamp(dirty->left, 0, width_);
      area.top = std::clamp(dirty->top, 0, height_);
      area.right = std::clamp(dirty->right, area.left, width_);
      area.bottom = std::clamp(dirty->bottom, area.top, height_);
    }
    if (shm_) {
      if (shm_->Present(pixels_.data(), stride_, width_, height_, area)) return;
      // The image failed (an X error): SDL's ways from now on, starting with a whole frame.
      LogError(LogArea::kDisplay, "shared-memory image",
               "failed; the window's own surface is used");
      shm_.reset();
      UseSdlPresentation();
      if (!Ready()) return;
      area = {0, 0, width_, height_};
      dirty = nullptr;
    }
    if (use_window_surface_) {
      PresentToWindowSurface(area, dirty == nullptr);
    } else {
      PresentThroughRenderer(area, dirty == nullptr);
    }
  }

  void SetPaintHandler(std::function<void()> handler) override {
    paint_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  }
  void SetCloseHandler(std::function<void()> handler) override {
    close_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  }

  // SdlWindowTarget
  std::int32_t ScreenLeft() override { return Bounds().left; }
  std::int32_t ScreenTop() override { return Bounds().top; }

  void OnPaintRequest() override {
    if (auto paint = paint_) {
      (*paint)();  // may destroy this window
    } else if (!pixels_.empty()) {
      Present(nullptr);  // nobody composes anew: show what the surface holds
    }
  }

  bool OnCloseRequest() override {
    auto close = close_;
    if (!close) return false;
    (*close)();  // may destroy this window
    return true;
  }

 private:
  // Reads the X window id of our SDL window into handle_; answers its Xlib Display*, or
  // null when the window is not on X.
  void* ReadX11Ids() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11) {
      return nullptr;
    }
    handle_ = static_cast<WindowHandle>(info.info.x11.window);
    return info.info.x11.display;
  }

  // Presents through SDL: the window's own surface on X, else a renderer.
  void UseSdlPresentation() {
    if (session_->OnX11() && SDL_GetWindowSurface(window_.get()) != nullptr) {
      use_window_surface_ = true;
      return;
    }
    if (!foreign_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  }

  // Converts the area of the frame into the window's surface and puts that area on the
  // screen. The surface keeps its pixels between frames, so only the area is copied and
  // sent; a new surface (the window's size changed) gets the whole frame.
  void PresentToWindowSurface(PixelRect area, bool whole) {
    SDL_Surface* screen = SDL_GetWindowSurface(window_.get());
    if (!screen) return;
    if (screen->w != screen_width_ || screen->h != screen_height_) {
      screen_width_ = screen->w;
      screen_height_ = screen->h;
      area = {0, 0, width_, height_};
      whole = true;
    }
    area.right = std::min(area.right, screen->w);
    area.bottom = std::min(area.bottom, screen->h);
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) return;
    const int bytes = screen->format->BytesPerPixel;
    auto* out =
        static_cast<std::uint8_t*>(screen->pixels) + area.top * screen->pitch + area.left * bytes;
    const std::uint8_t* in = pixels_.data() + area.top * stride_ + area.left * 3;
    if (IsNativeXrgb(screen->format->format)) {
      CopyBgrToBgrx(out, screen->pitch, in, stride_, w, h);
    } else {
      SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_BGR24, in, static_cast<int>(stride_),
                        screen->format->format, out, screen->pitch);
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    if (whole) {
      SDL_UpdateWindowSurface(window_.get());
    } else {
      const SDL_Rect rect{area.left, area.top, w, h};
      SDL_UpdateWindowSurfaceRects(window_.get(), &rect, 1);
    }
  }

  void PresentThroughRenderer(const PixelRect& area, bool whole) {
    if (!texture_ || texture_width_ != width_ || texture_height_ != height_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_BGR24,
                                       SDL_TEXTUREACCESS_STREAMING, width_, height_));
      if (!texture_) return;
      texture_width_ = width_;
      texture_height_ = height_;
      whole = true;  // a new texture holds nothing yet
    }
    const PixelRect r = whole ? PixelRect{0, 0, width_, height_} : area;
    if (r.right > r.left && r.bottom > r.top) {
      const std::uint8_t* first = pixels_.data() + r.top * stride_ + r.left * 3;
      const SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
      SDL_UpdateTexture(texture_.get(), &rect, first, static_cast<int>(stride_));
    }
    // The whole texture each time: the renderer's back buffer is not kept between frames.
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer_.get());
  }

  // Sizes the frame to the window's drawable pixels (not its scaled size on HiDPI).
  void FitSurface() {
    int w = 0, h = 0;
    if (!renderer_ || SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) {
      SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    }
    if (w == width_ && h == height_ && !pixels_.empty()) return;
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    stride_ = (static_cast<std::ptrdiff_t>(width_) * 3 + 3) & ~static_cast<std::ptrdiff_t>(3);
    pixels_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_), 0);
  }

  std::shared_ptr<SdlSession> session_;
  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  SdlPtr<SDL_Texture> texture_;
  SdlPtr<SDL_Window> waker_;
  // Our own shared-memory image, while it works.
  std::unique_ptr<X11ShmPresenter> shm_;
  const bool foreign_;
  std::uint32_t id_ = 0;
  WindowHandle handle_ = 0;
  // True when frames go into the window's own surface rather than through a renderer.
  bool use_window_surface_ = false;
  // The size of the window surface the last frame went into: SDL replaces the surface
  // when the window's size changes, and a new one holds nothing yet.
  int screen_width_ = 0;
  int screen_height_ = 0;

  std::vector<std::uint8_t> pixels_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::ptrdiff_t stride_ = 0;
  std::int32_t texture_width_ = 0;
  std::int32_t texture_height_ = 0;

  std::shared_ptr<std::function<void()>> paint_;
  std::shared_ptr<std::function<void()>> close_;
};

class SdlWindowSystem final : public WindowSystem {
 public:
  explicit SdlWindowSystem(std::shared_ptr<SdlSession> session) : session_(std::move(session)) {}

  std::vector<MonitorInfo> Monitors() override {
    std::vector<MonitorInfo> monitors;
    if (!session_->EnsureVideo()) return monitors;
    // On X the server's own monitor list: SDL counts outputs only, so a monitor that
    // splits one output (a wide screen, a virtual display) would be missed.
    if (session_->OnX11()) {
      monitors = X11Monitors();
      if (!monitors.empty()) return monitors;
    }
    // X11 reports real pixels; display 0 is the primary output.
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      monitors.push_back({{r.x, r.y, r.x + r.w, r.y + r.h}, monitors.empty()});
    }
    return monitors;
  }

  std::unique_ptr<Window> CreateTopWindow(const PixelRect& b) override {
    if (!session_->EnsureVideo()) return nullptr;
    // Placed at its rectangle from the start rather than switched to full screen: without
    // a window manager a full-screen switch lands in the wrong place.
    const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP |
                         SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SKIP_TASKBAR;
    SdlPtr<SDL_Window> window(SDL_CreateWindow("", b.left, b.top, std::max(1, b.right - b.left),
                                               std::max(1, b.bottom - b.top), flags));
    return Wrap(std::move(window), false);
  }

  std::unique_ptr<Window> CreateChildWindow(WindowHandle parent) override {
    if (!session_->EnsureVideo()) return nullptr;
    // SDL gives up on the whole program when asked to adopt a window that is not there.
    if (!session_->X11WindowExists(parent)) return nullptr;
    SdlPtr<SDL_Window> window(
        SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(parent))));
    return Wrap(std::move(window), true);
  }

  WindowHandle DesktopRootWindow() override {
    if (!session_->EnsureVideo() || !session_->OnX11()) return 0;
    return X11RootWindow();
  }

  // Counted as the system's cursor display count: each hide must be undone by a show,
  // and the cursor is visible while the count is 0 or more.
  void ShowCursor(bool visible) override {
    cursor_count_ += visible ? 1 : -1;
    if (session_->EnsureVideo()) SDL_ShowCursor(cursor_count_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
  }

  void SetScreenSaverRunning(bool running) override {
    if (!session_->EnsureVideo()) return;
    // While our show runs the desktop's own saver must not start over it.
    if (running) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
  }

 private:
  std::unique_ptr<Window> Wrap(SdlPtr<SDL_Window> window, bool foreign) {
    if (!window) return nullptr;
    auto w = std::make_unique<SdlWindow>(session_, std::move(window), foreign);
    if (!w->Ready()) return nullptr;
    return w;
  }

  std::shared_ptr<SdlSession> session_;
  int cursor_count_ = 0;
};

}  // namespace

std::unique_ptr<WindowSystem> CreateSdlWindowSystem(std::shared_ptr<SdlSession> session) {
  return std::make_unique<SdlWindowSystem>(std::move(session));
}

}  // namespace velora::platform::posix
