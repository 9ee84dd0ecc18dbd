// What the Linux backend asks the X server itself, beside SDL: the monitors (RandR), the
// root window, and the watch on a foreign window that tells when it is destroyed.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/windows.h"

namespace velora::platform::posix {

// The monitors of the X display in real pixels, the primary first, from RandR 1.5 (which
// also knows monitors that split one output); empty when the server cannot tell.
std::vector<MonitorInfo> X11Monitors();

// The root window of the X display's default screen; 0 without a display.
WindowHandle X11RootWindow();

// Asks the X server to tell the connection `display` (SDL's, an Xlib Display*) when the
// foreign window is destroyed or changes size, keeping the events selected already.
void WatchForeignWindow(void* display, WindowHandle window);

// Makes Xlib safe for use from several threads; must come before any other X call.
void PrepareXlibForThreads();

// Protocol errors on the display connections (a foreign window that vanished while being
// drawn into) are logged instead of ending the program, Xlib's default.
void KeepXErrorsFromEndingTheProgram();

// When a display connection breaks (the X server gone), the program ends at once with
// exit code 1, a line on standard error and the abrupt end's clean-up (see abrupt_end.h),
// where Xlib would end it without either.
void EndCleanlyWhenTheDisplayIsLost();

}  // namespace velora::platform::posix
