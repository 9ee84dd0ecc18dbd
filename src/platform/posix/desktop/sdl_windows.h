// Windows over SDL2 on X11.
#pragma once

#include <memory>

#include "platform/windows.h"

namespace velora::platform::posix {

class SdlSession;

// Windows over SDL2 on X11: borderless windows placed at their rectangle in real pixels,
// drawn from the core's 24-bit surface through a shared-memory image of our own on X
// (x11_shm_presenter.h), else the window's own shared-memory surface, else a streaming
// texture (where SDL has no window surface, as on Wayland). Starts SDL's video
// on first use; without a display there are no monitors and no windows (null).
std::unique_ptr<WindowSystem> CreateSdlWindowSystem(std::shared_ptr<SdlSession> session);

}  // namespace velora::platform::posix
