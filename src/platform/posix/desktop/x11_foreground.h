// The active window of the X11 window manager and handing the focus back to it.
#pragma once

#include "platform/types.h"

namespace velora::platform::posix {

// The window that the X11 window manager reports as active (_NET_ACTIVE_WINDOW on the
// root window of the display named by $DISPLAY); 0 without a display or a reply.
WindowHandle X11ActiveWindow();

// Asks the window manager to activate a window, as a pager would. Does nothing without
// a display.
void X11ActivateWindow(WindowHandle window);

}  // namespace velora::platform::posix
