// The window service: monitors, borderless and child windows, surfaces and presenting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace velora::platform {

struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// A monitor in real pixels (no desktop scaling); monitor 0 is the primary one.
struct MonitorInfo {
  PixelRect bounds;
  bool primary = false;
};

// A window's pixels: 24-bit blue, green, red rows padded to four bytes, which the core
// composes and the backend puts on the screen.
struct SurfaceView {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

// A borderless window whose every pixel the core composes.
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowHandle Handle() = 0;
  virtual void SetBounds(const PixelRect& bounds) = 0;
  virtual PixelRect Bounds() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() = 0;
  virtual void SetTopMost(bool on) = 0;
  // The window's pixels, sized to the window.
  virtual SurfaceView Surface() = 0;
  // Puts the surface (or one rectangle of it) on the screen.
  virtual void Present(const PixelRect* dirty) = 0;
  // Called when the system wants the window repainted (exposed, resized): the core
  // composes the surface and presents it.
  virtual void SetPaintHandler(std::function<void()> handler) = 0;
  // Called when the system asks the window to close (the user closed it, or the parent
  // of a child window went away).
  virtual void SetCloseHandler(std::function<void()> handler) = 0;
};

// Windows, monitors and the cursor.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::vector<MonitorInfo> Monitors() = 0;
  // A borderless top-level window on the given rectangle (hidden until shown).
  virtual std::unique_ptr<Window> CreateTopWindow(const PixelRect& bounds) = 0;
  // A child filling a foreign window (the preview area; on Linux also the window a
  // screen-saver daemon gives); null when that window does not exist.
  virtual std::unique_ptr<Window> CreateChildWindow(WindowHandle parent) = 0;
  // The desktop's root window, where a system has one that programs may draw on (X11);
  // 0 elsewhere.
  virtual WindowHandle DesktopRootWindow() { return 0; }
  // Shows or hides the mouse cursor, counted as the system's display count: the cursor
  // is visible while the shows outnumber or equal the hides.
  virtual void ShowCursor(bool visible) = 0;
  // Tells the system whether a screen saver runs (where it keeps such a flag).
  virtual void SetScreenSaverRunning(bool running) = 0;
};

// The system's screen-saver password services, where it has them.
class PasswordServices {
 public:
  virtual ~PasswordServices() = default;
  // Asks for the password in the system's dialog owned by `window`.
  enum class Verdict { kMayClose, kMayNotClose, kNoService };
  virtual Verdict VerifyScreenSavePassword(const std::string& system_folder,
                                           WindowHandle window) = 0;
  // Lets the user change the password in the system's dialog; does nothing without it.
  virtual void ChangeScreenSavePassword(const std::string& system_folder, WindowHandle parent) = 0;
};

}  // namespace velora::platform
