// The System of a Windows process: kernel mutexes, the command line, folders and names.
#pragma once

#include <memory>

#include "platform/system.h"

namespace velora::platform::win32 {

// The System of a Windows process: kernel mutexes, the process command line, the
// foreground window, the system's folders, long names and the ANSI code page through the
// wide calls.
std::unique_ptr<System> CreateWin32System();

}  // namespace velora::platform::win32
