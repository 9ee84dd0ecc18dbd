// The System of the headless backend: locks, arguments, folders and the foreground, set by
// the caller; and the headless platform that holds it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace velora::platform::headless {

// A complete System without a screen: arguments, windows and folders are set by the
// caller, and the instance locks live in this process.
class HeadlessSystem : public System {
 public:
  HeadlessSystem();
  ~HeadlessSystem() override;

  std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) override;
  std::uint32_t ProcessId() override { return process_id_; }
  std::vector<std::string> Arguments() override { return arguments_; }
  WindowHandle ForegroundWindow() override { return foreground_; }
  void SetForegroundWindow(WindowHandle window) override;
  std::string TempFolder() override { return temp_folder_; }
  std::string SystemFolder() override { return system_folder_; }
  std::optional<std::string> LongDisplayName(std::string_view path) override;
  std::string AnsiToUtf8(std::string_view bytes) override;
  std::optional<std::string> Utf8ToAnsi(std::string_view utf8) override;

  // Set-up and observation for tests.
  void set_process_id(std::uint32_t id) { process_id_ = id; }
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void set_foreground(WindowHandle window) { foreground_ = window; }
  const std::vector<WindowHandle>& foreground_handbacks() const { return handbacks_; }
  void set_temp_folder(std::string folder) { temp_folder_ = std::move(folder); }
  void set_system_folder(std::string folder) { system_folder_ = std::move(folder); }
  void set_long_name(std::string short_path, std::string long_path);

 private:
  std::uint32_t process_id_ = 1;
  std::vector<std::string> arguments_;
  WindowHandle foreground_ = 0;
  std::vector<WindowHandle> handbacks_;
  std::string temp_folder_;
  std::string system_folder_;
  std::map<std::string, std::string> long_names_;
};

// The conventions of the system the program is built for.
Conventions BuildConventions();

// A headless platform: HeadlessSystem, MemoryUserStore and the headless services, and the
// null services for the libraries, audio, network and HTML engine it has none of, under
// the given system's conventions (by default the build's own), so that either system's
// rules can be checked on any. Programs are installed under the temporary folder, never
// in a folder of the machine.
Platform CreateHeadlessPlatform();
Platform CreateHeadlessPlatform(Conventions conventions);

}  // namespace velora::platform::headless
