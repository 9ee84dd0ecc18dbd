// The System of the headless backend: locks, arguments, folders and a virtual clock.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace velora::platform::headless {

// A complete System without a screen: arguments, windows, folders and the clock are
// set by the caller, the instance locks live in this process, and files are the real
// file system. The clock is virtual: it moves only when told to.
class HeadlessSystem : public System {
 public:
  HeadlessSystem();
  ~HeadlessSystem() override;

  std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) override;
  std::vector<std::string> Arguments() override { return arguments_; }
  WindowHandle ForegroundWindow() override { return foreground_; }
  void SetForegroundWindow(WindowHandle window) override;
  std::string TempFolder() override { return temp_folder_; }
  std::string SystemFolder() override { return system_folder_; }
  std::string DefaultInstallFolder(bool professional) override;
  bool FileExists(std::string_view path) override;
  bool DirectoryExists(std::string_view path) override;
  bool ForceDirectories(std::string_view path) override;
  std::optional<std::uint32_t> FileAttributes(std::string_view path) override;
  bool SetFileAttributes(std::string_view path, std::uint32_t attributes) override;
  std::optional<std::string> LongDisplayName(std::string_view path) override;
  std::string AnsiToUtf8(std::string_view bytes) override;
  std::optional<std::string> Utf8ToAnsi(std::string_view utf8) override;
  std::uint32_t TickCount() override { return ticks_; }

  // Set-up and observation for tests.
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void set_foreground(WindowHandle window) { foreground_ = window; }
  const std::vector<WindowHandle>& foreground_handbacks() const { return handbacks_; }
  void set_temp_folder(std::string folder) { temp_folder_ = std::move(folder); }
  void set_system_folder(std::string folder) { system_folder_ = std::move(folder); }
  void set_install_folders(std::string professional, std::string standard);
  void set_long_name(std::string short_path, std::string long_path);
  void Advance(std::uint32_t ms) { ticks_ += ms; }

 private:
  std::vector<std::string> arguments_;
  WindowHandle foreground_ = 0;
  std::vector<WindowHandle> handbacks_;
  std::string temp_folder_;
  std::string system_folder_;
  std::string install_pro_;
  std::string install_std_;
  std::map<std::string, std::string> long_names_;
  std::uint32_t ticks_ = 0;
};

// A headless platform: HeadlessSystem and MemoryUserStore.
Platform CreateHeadlessPlatform();

}  // namespace velora::platform::headless
