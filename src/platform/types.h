// Small types every platform service shares.
#pragma once

#include <cstdint>

namespace velora::platform {

// A native window: an HWND on Windows, an X11 window id on Linux; 0 is no window.
using WindowHandle = std::int64_t;

}  // namespace velora::platform
