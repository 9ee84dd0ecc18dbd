// Windows over SDL2 on X11: borderless, child and foreign windows and their surfaces.
#include "platform/posix/sdl_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/posix/sdl_session.h"
#include "platform/posix/x11_screen.h"

namespace velora::platform::posix {

namespace {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

class SdlWindow final : public Window, public SdlWindowTarget {
 public:
  // `foreign`: a window of another program that we draw into (and never destroy).
  SdlWindow(std::shared_ptr<SdlSession> session, SdlPtr<SDL_Window> window, bool foreign)
      : session_(std::move(session)), window_(std::move(window)), foreign_(foreign) {
    // Accelerated where the system has it, software otherwise. A foreign window keeps
    // the visual its owner gave it, so it is drawn in software.
    if (!foreign_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    // The renderer may have recreated the X window (for OpenGL): read its id after it.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) && info.subsystem == SDL_SYSWM_X11) {
      handle_ = static_cast<WindowHandle>(info.info.x11.window);
      // Its owner may destroy it at any time: the event loop hears of it and closes us.
      if (foreign_) WatchForeignWindow(info.info.x11.display, handle_);
    }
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
    texture_.reset();
    renderer_.reset();
    window_.reset();
  }

  bool Ready() const { return renderer_ != nullptr; }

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
    if (!renderer_) return;
    FitSurface();
    if (width_ <= 0 || height_ <= 0) return;
    bool whole = dirty == nullptr;
    if (!texture_ || texture_width_ != width_ || texture_height_ != height_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_BGR24,
                                       SDL_TEXTUREACCESS_STREAMING, width_, height_));
      if (!texture_) return;
      texture_width_ = width_;
      texture_height_ = height_;
      whole = true;  // a new texture holds nothing yet
    }
    int left = 0, top = 0, right = width_, bottom = height_;
    if (!whole) {
      left = std::clamp(dirty->left, 0, width_);
      top = std::clamp(dirty->top, 0, height_);
      right = std::clamp(dirty->right, left, width_);
      bottom = std::clamp(dirty->bottom, top, height_);
    }
    if (right > left && bottom > top) {
      const std::uint8_t* first = pixels_.data() + top * stride_ + left * 3;
      const SDL_Rect area{left, top, right - left, bottom - top};
      SDL_UpdateTexture(texture_.get(), &area, first, static_cast<int>(stride_));
    }
    // The whole texture each time: the renderer's back buffer is not kept between frames.
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer_.get());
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
  // Sizes the surface to the window's drawable pixels (not its scaled size on HiDPI).
  void FitSurface() {
    int w = 0, h = 0;
    if (!renderer_ || SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) {
      SDL_GetWindowSize(window_.get(), &w, &h);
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
  const bool foreign_;
  std::uint32_t id_ = 0;
  WindowHandle handle_ = 0;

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

class NoPasswordServices final : public PasswordServices {
 public:
  Verdict VerifyScreenSavePassword(const std::string&, WindowHandle) override {
    return Verdict::kNoService;
  }
  void ChangeScreenSavePassword(const std::string&, WindowHandle) override {}
};

}  // namespace

std::unique_ptr<WindowSystem> CreateSdlWindowSystem(std::shared_ptr<SdlSession> session) {
  return std::make_unique<SdlWindowSystem>(std::move(session));
}

std::unique_ptr<PasswordServices> CreateNoPasswordServices() {
  return std::make_unique<NoPasswordServices>();
}

}  // namespace velora::platform::posix
