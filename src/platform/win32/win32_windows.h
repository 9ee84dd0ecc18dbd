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

// The session ends (log-off, shut-down; WM_ENDSESSION): the system ends the process soon
// after the message is answered and would leave the unpacked package behind. Empties the
// package folder (the abrupt-end clean-up) and ends the process at once with 0, like an
// end asked for, without waiting for the show's own end or running exit handlers under
// its threads. Settings and the user store are not written.
void EndWithTheSession();

}  // namespace velora::platform::win32
