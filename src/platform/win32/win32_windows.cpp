// Show and preview windows on Win32: a window class of ours whose procedure paints from
// the window's DIB section and hands close and repaint requests to the core; the monitor
// list, the cursor count, the screen-saver flag and the password services.
#include "platform/win32/win32_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/abrupt_end.h"
#include "platform/log.h"
#include "platform/win32/dib.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_event_loop.h"

namespace velora::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VeloraSurfaceWindow";

HWND ToHwnd(WindowHandle handle) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
}

WindowHandle ToHandle(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(window));
}

// Coordinates in real pixels on every monitor. The saver's manifest says so already; this
// covers programs without it (the tests). Older systems lack the newer calls.
void BecomeDpiAware() {
  static const bool done = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using SetAware = BOOL(WINAPI*)();
    if (user32 != nullptr) {
      if (auto set_context = reinterpret_cast<SetContext>(
              reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        if (set_context(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4)))) return true;
      }
      if (auto set_aware = reinterpret_cast<SetAware>(
              reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))) {
        set_aware();
      }
    }
    return true;
  }();
  (void)done;
}

class Win32Window;

LRESULT CALLBACK SurfaceWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SurfaceWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = nullptr;  // every pixel comes from the surface
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

class Win32Window final : public Window {
 public:
  Win32Window(HWND hwnd, bool child) : hwnd_(hwnd), child_(child) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    memory_dc_ = CreateCompatibleDC(nullptr);
  }

  ~Win32Window() override {
    if (!destroyed_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    ReleaseSurface();
    if (memory_dc_ != nullptr) DeleteDC(memory_dc_);
  }

  WindowHandle Handle() override { return ToHandle(hwnd_); }

  void SetBounds(const PixelRect& b) override {
    if (child_) return;  // a child always fills its parent
    SetWindowPos(hwnd_, nullptr, b.left, b.top, std::max(1, b.right - b.left),
                 std::max(1, b.bottom - b.top), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Top-level windows: on the screen. A child: its place in the parent's client area.
  PixelRect Bounds() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    if (child_) MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
  }

  void Show() override {
    ShowWindow(hwnd_, child_ ? SW_SHOWNA : SW_SHOW);
    if (!child_) ::SetForegroundWindow(hwnd_);
  }
  void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
  bool Visible() override { return IsWindowVisible(hwnd_) != FALSE; }

  void SetTopMost(bool on) override {
    if (child_) return;
    SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  SurfaceView Surface() override {
    FitSurface();
    return {bits_, width_, height_, stride_};
  }

  void Present(const PixelRect* dirty) override {
    FitSurface();
    if (bitmap_ == nullptr) return;
    int left = 0, top = 0, right = width_, bottom = height_;
    if (dirty != nullptr) {
      left = std::clamp(dirty->left, 0, width_);
      top = std::clamp(dirty->top, 0, height_);
      right = std::clamp(dirty->right, left, width_);
      bottom = std::clamp(dirty->bottom, top, height_);
    }
    if (right <= left || bottom <= top) return;
    HDC dc = GetDC(hwnd_);
    if (dc == nullptr) return;
    BitBlt(dc, left, top, right - left, bottom - top, memory_dc_, left, top, SRCCOPY);
    ReleaseDC(hwnd_, dc);
  }

  void SetPaintHandler(std::function<void()> handler) override {
    paint_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  }
  void SetCloseHandler(std::function<void()> handler) override {
    close_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        FitSurface();
        if (dc != nullptr && bitmap_ != nullptr) {
          const RECT& r = ps.rcPaint;
          BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory_dc_, r.left, r.top,
                 SRCCOPY);
        }
        EndPaint(hwnd_, &ps);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // the surface covers every pixel
      case WM_SIZE:
        // A new size means a new surface: the core composes it anew.
        if (wparam != SIZE_MINIMIZED && SurfaceSizeChanged()) RequestPaint();
        return 0;
      case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_SCREENSAVE) {
          InputEvent in;
          in.kind = InputKind::kScreenSaveRequest;
          in.window = ToHandle(hwnd_);
          if (OfferSentInput(in)) return 0;
        }
        break;
      case WM_CLOSE:
        RequestClose();
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;  // nothing of ours keeps the session from ending
      case WM_ENDSESSION:
        if (wparam != FALSE) EndWithTheSession();
        return 0;
      case WM_DISPLAYCHANGE:
        // The last monitor went away: the show ends in order (nobody can see it, and its
        // windows would stay on a desktop that is gone). Otherwise it runs on.
        if (GetSystemMetrics(SM_CMONITORS) == 0) {
          LogError(LogArea::kDisplay, "", "no monitor is left");
          RequestClose();
          return 0;
        }
        break;
      case WM_DESTROY:
        // A child dies with its foreign parent: the core is told to close (and may
        // destroy this object, which then leaves the window alone).
        destroyed_ = true;
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        if (child_ && !closing_) RequestClose();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
  }

 private:
  void RequestPaint() {
    if (auto paint = paint_) (*paint)();  // may destroy this window
  }

  void RequestClose() {
    closing_ = true;
    if (auto close = close_) {
      (*close)();  // may destroy this window
    } else {
      PostQuitMessage(0);
    }
  }

  bool SurfaceSizeChanged() {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r.right - r.left != width_ || r.bottom - r.top != height_;
  }

  // Sizes the surface to the client area: a top-down 24-bit DIB section whose rows are
  // padded to four bytes, as the core's bitmaps are.
  void FitSurface() {
    RECT r{};
    GetClientRect(hwnd_, &r);
    const int w = std::max<int>(r.right - r.left, 0);
    const int h = std::max<int>(r.bottom - r.top, 0);
    if (w == width_ && h == height_ && (bitmap_ != nullptr || w == 0 || h == 0)) return;
    ReleaseSurface();
    width_ = w;
    height_ = h;
    stride_ = (static_cast<std::ptrdiff_t>(w) * 3 + 3) & ~static_cast<std::ptrdiff_t>(3);
    if (w == 0 || h == 0 || memory_dc_ == nullptr) return;
    BITMAPINFO bi = TopDownBgrInfo(w, h);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr) {
      width_ = height_ = 0;
      stride_ = 0;
      return;
    }
    bits_ = static_cast<std::uint8_t*>(bits);  // zero-filled: black
    old_bitmap_ = SelectObject(memory_dc_, bitmap_);
  }

  void ReleaseSurface() {
    if (bitmap_ == nullptr) return;
    SelectObject(memory_dc_, old_bitmap_);
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
  }

  HWND hwnd_;
  const bool child_;
  bool closing_ = false;
  bool destroyed_ = false;
  HDC memory_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::ptrdiff_t stride_ = 0;
  std::shared_ptr<std::function<void()>> paint_;
  std::shared_ptr<std::function<void()>> close_;
};

LRESULT CALLBACK SurfaceWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window != nullptr) return window->HandleMessage(message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& monitors = *reinterpret_cast<std::vector<MonitorInfo>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  const MonitorInfo m{{r.left, r.top, r.right, r.bottom}, primary};
  if (primary) {
    monitors.insert(monitors.begin(), m);
  } else {
    monitors.push_back(m);
  }
  return TRUE;
}

class Win32WindowSystem final : public WindowSystem {
 public:
  Win32WindowSystem() { BecomeDpiAware(); }

  std::vector<MonitorInfo> Monitors() override {
    std::vector<MonitorInfo> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
  }

  std::unique_ptr<Window> CreateTopWindow(const PixelRect& b) override {
    if (!RegisterWindowClass()) return nullptr;
    // A tool window: no task-bar button for the show.
    HWND hwnd =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kWindowClass, L"Velora", WS_POPUP, b.left,
                        b.top, std::max(1, b.right - b.left), std::max(1, b.bottom - b.top),
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) return nullptr;
    return std::make_unique<Win32Window>(hwnd, false);
  }

  std::unique_ptr<Window> CreateChildWindow(WindowHandle parent) override {
    HWND parent_hwnd = ToHwnd(parent);
    if (parent == 0 || !IsWindow(parent_hwnd) || !RegisterWindowClass()) return nullptr;
    RECT r{};
    GetClientRect(parent_hwnd, &r);
    HWND hwnd =
        CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                        std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top),
                        parent_hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) return nullptr;
    return std::make_unique<Win32Window>(hwnd, true);
  }

  // The system keeps the display count itself.
  void ShowCursor(bool visible) override { ::ShowCursor(visible ? TRUE : FALSE); }

  void SetScreenSaverRunning(bool running) override {
    BOOL previous = FALSE;
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &previous, 0);
  }
};

// A library of the system folder, loaded for one call and unloaded after it.
class SystemLibrary {
 public:
  SystemLibrary(const std::string& system_folder, const char* name) {
    std::string path = system_folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
    path += name;
    const std::optional<std::wstring> wide = Utf8ToWide(path);
    // A full path: only the system folder's file is ever loaded.
    if (wide) module_ = LoadLibraryExW(wide->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  ~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  template <typename F>
  F Function(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_ = nullptr;
};

class Win32PasswordServices final : public PasswordServices {
 public:
  Verdict VerifyScreenSavePassword(const std::string& system_folder, WindowHandle window) override {
    using Verify = BOOL(WINAPI*)(HWND);
    SystemLibrary library(system_folder, "PASSWORD.CPL");
    const auto verify = library.Function<Verify>("VerifyScreenSavePwd");
    if (verify == nullptr) return Verdict::kNoService;
    return verify(ToHwnd(window)) ? Verdict::kMayClose : Verdict::kMayNotClose;
  }

  void ChangeScreenSavePassword(const std::string& system_folder, WindowHandle parent) override {
    using Change = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    SystemLibrary library(system_folder, "MPR.DLL");
    if (const auto change = library.Function<Change>("PwdChangePasswordA")) {
      change("SCRSAVE", ToHwnd(parent), 0, nullptr);
    }
  }
};

}  // namespace

void EndWithTheSession() {
  LogError(LogArea::kSession, "", "the session ends");
  RunAbruptEndCleanup();
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), 0);
}

std::unique_ptr<WindowSystem> CreateWin32WindowSystem() {
  return std::make_unique<Win32WindowSystem>();
}

std::unique_ptr<PasswordServices> CreateWin32PasswordServices() {
  return std::make_unique<Win32PasswordServices>();
}

}  // namespace velora::platform::win32
