// The Windows window system and the screen-saver password services.
#pragma once

#include <memory>

#include "platform/windows.h"

namespace velora::platform::win32 {

// Windows over USER and GDI: borderless popup windows placed at their rectangle in real
// pixels (the process is made per-monitor DPI aware), each drawn from a 24-bit DIB section
// that is the core's surface. The monitors come from EnumDisplayMonitors.
std::unique_ptr<WindowSystem> CreateWin32WindowSystem();

// The screen-saver password services of the system's own libraries, loaded from the
// system folder for each call; where they are missing the check answers kNoService and
// the change does nothing.
std::unique_ptr<PasswordServices> CreateWin32PasswordServices();

}  // namespace velora::platform::win32
