// Libraries on Windows: LoadLibraryW, whose own search covers the program's folder and
// the system folder.
#pragma once

#include <memory>

#include "platform/libraries.h"

namespace velora::platform::win32 {

std::unique_ptr<LibraryLoader> CreateWin32LibraryLoader();

}  // namespace velora::platform::win32
