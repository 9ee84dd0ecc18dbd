// The System of a Linux process: file locks, arguments, the foreground window and folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace velora::platform::posix {

// The user's private runtime folder, without a trailing "/": $XDG_RUNTIME_DIR when it
// is an existing folder of this user closed to group and others, else
// ${TMPDIR:-/tmp}/velora-<uid>, made with mode 0700. nullopt when neither is safe to
// use (the fallback is a symbolic link, not a folder, another user's, or writable by
// others).
std::optional<std::string> UserRuntimeFolder();

// The System of a Linux desktop.
class PosixSystem : public System {
 public:
  PosixSystem(int argc, char** argv);
  ~PosixSystem() override;

  // Held by flock on "<name>.lock" in the runtime folder. When no lock file can be
  // made the program is not kept from running: the lock then holds nothing.
  // The lock file goes when the lock is released, so that locks of names used once
  // (each run's own) do not pile up.
  std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) override;
  std::uint32_t ProcessId() override;
  std::vector<std::string> Arguments() override { return arguments_; }
  WindowHandle ForegroundWindow() override;
  void SetForegroundWindow(WindowHandle window) override;
  // The runtime folder; when it is unusable, a fresh private folder made for this run
  // ("" when not even that can be made).
  std::string TempFolder() override;
  // Nothing is loaded from it on Linux; it is only a place to unpack into.
  std::string SystemFolder() override;
  // Linux has no short names.
  std::optional<std::string> LongDisplayName(std::string_view path) override;
  // The ANSI code page is Windows-1252.
  std::string AnsiToUtf8(std::string_view bytes) override;
  std::optional<std::string> Utf8ToAnsi(std::string_view utf8) override;

 private:
  std::vector<std::string> arguments_;
  std::optional<std::string> temp_folder_;
  std::string own_temp_folder_;  // made for this run alone; removed at the end
};

}  // namespace velora::platform::posix
