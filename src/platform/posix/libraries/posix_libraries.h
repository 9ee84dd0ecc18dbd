// Libraries on Linux: dlopen, with the program's own folders and the system folder
// searched for bare names after the linker's own places.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/libraries.h"

namespace velora::platform::posix {

// `folders` (each ending with "/"; empty ones are skipped) are tried in turn for a bare
// name that the linker's own search does not find.
std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::vector<std::string> folders);
// The same over a program's folder and the system folder alone.
std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::string program_folder,
                                                        std::string system_folder);

// The folders a program's bare library names are looked for in: beside the program, then
// in its installed library folder (`library_folder`, relative to the program's folder;
// "<prefix>/lib/velora/" for "<prefix>/bin/velora-saver"), then the system folder.
std::vector<std::string> ProgramLibraryFolders(const std::string& program_folder,
                                               const std::string& library_folder,
                                               const std::string& system_folder);

}  // namespace velora::platform::posix
