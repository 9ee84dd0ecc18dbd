// Turns the diagnostics log on at start when the environment asks for it (Windows).
#pragma once

#include "platform/system.h"

namespace velora::platform::win32 {

// Sends the log to the debugger's output and to the log file in the temporary folder
// when the log's environment variable is set; does nothing otherwise.
void InstallLogWhenRequested(System& system);

}  // namespace velora::platform::win32
