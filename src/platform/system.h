// The system service: single-instance locks, arguments, folders, file tests and the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace velora::platform {

// Held while the program runs as the one instance of a name. Dropping it releases the
// name; so does the end of the process, however it ends.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// File attributes as Windows keeps them. Other platforms report what they can
// (read-only, folder) and clear what they can.
enum FileAttribute : std::uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
};

// What the program asks of the operating system at start-up and for its files. All
// paths are UTF-8; folders are returned with their trailing delimiter.
class System {
 public:
  virtual ~System() = default;

  // The single-instance lock of a name: nullptr when another process holds it.
  virtual std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) = 0;

  // The program's arguments as the platform splits them; element 0 is the full path
  // of the program file.
  virtual std::vector<std::string> Arguments() = 0;

  // The window that has the foreground now (0 when none), and handing it back.
  virtual WindowHandle ForegroundWindow() = 0;
  virtual void SetForegroundWindow(WindowHandle window) = 0;

  // The user's temporary folder and the system's library folder.
  virtual std::string TempFolder() = 0;
  virtual std::string SystemFolder() = 0;
  // The fixed folders where the authoring program lies when the user store does not
  // say: first the professional edition, then the standard one.
  virtual std::string DefaultInstallFolder(bool professional) = 0;

  virtual bool FileExists(std::string_view path) = 0;
  virtual bool DirectoryExists(std::string_view path) = 0;
  // Creates a folder with any missing parents; true when it exists afterwards.
  virtual bool ForceDirectories(std::string_view path) = 0;
  // nullopt when the file does not exist.
  virtual std::optional<std::uint32_t> FileAttributes(std::string_view path) = 0;
  virtual bool SetFileAttributes(std::string_view path, std::uint32_t attributes) = 0;
  // The shell's long display name of a file (the full path with the long name in
  // place of a short 8.3 one); nullopt when the shell gives none.
  virtual std::optional<std::string> LongDisplayName(std::string_view path) = 0;

  // Text in the system's ANSI code page, to UTF-8 and back (nullopt when a character
  // has no form in the code page).
  virtual std::string AnsiToUtf8(std::string_view bytes) = 0;
  virtual std::optional<std::string> Utf8ToAnsi(std::string_view utf8) = 0;

  // Milliseconds since some fixed point; wraps after 49 days like the tick count.
  virtual std::uint32_t TickCount() = 0;
};

}  // namespace velora::platform
