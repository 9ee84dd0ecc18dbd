// The system service: single-instance locks, the process's id and arguments, the
// foreground window, the system's folders, long file names and the ANSI code page.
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
  // False for a lock that holds nothing: the system could not make one (no place for a
  // lock file, a file system without locks), and it does not keep the program from
  // running. Such a lock tells nothing about other processes.
  virtual bool Holds() const { return true; }
};

// What the program asks of the operating system at start-up that only the system knows.
// All paths are UTF-8; folders are returned with their trailing delimiter. Files are
// tested and made through common/files.h, time is the event loop's, and the rules of the
// system (delimiters, switches, ...) are the platform's Conventions.
class System {
 public:
  virtual ~System() = default;

  // The single-instance lock of a name: nullptr when another process holds it.
  virtual std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) = 0;

  // The id of this process: it names the run's own folders and sets its random numbers
  // apart from those of a copy started in the same millisecond.
  virtual std::uint32_t ProcessId() = 0;

  // The program's arguments as the platform splits them; element 0 is the full path
  // of the program file.
  virtual std::vector<std::string> Arguments() = 0;

  // The window that has the foreground now (0 when none), and handing it back.
  virtual WindowHandle ForegroundWindow() = 0;
  virtual void SetForegroundWindow(WindowHandle window) = 0;

  // The user's temporary folder and the system's library folder.
  virtual std::string TempFolder() = 0;
  virtual std::string SystemFolder() = 0;
  // The shell's long display name of a file (the full path with the long name in
  // place of a short 8.3 one); nullopt when the shell gives none.
  virtual std::optional<std::string> LongDisplayName(std::string_view path) = 0;

  // Text in the system's ANSI code page, to UTF-8 and back (nullopt when a character
  // has no form in the code page).
  virtual std::string AnsiToUtf8(std::string_view bytes) = 0;
  virtual std::optional<std::string> Utf8ToAnsi(std::string_view utf8) = 0;
};

}  // namespace velora::platform
