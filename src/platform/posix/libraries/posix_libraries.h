// Libraries on Linux: dlopen, with the program's folder and the system folder searched
// for bare names after the linker's own places.
#pragma once

#include <memory>
#include <string>

#include "platform/libraries.h"

namespace velora::platform::posix {

// `program_folder` and `system_folder` end with "/" (either may be empty).
std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::string program_folder,
                                                        std::string system_folder);

}  // namespace velora::platform::posix
