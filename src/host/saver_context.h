// Everything one run of a saver shares: run state, paths, settings and the platform.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/saver_settings.h"
#include "host/settings_store.h"
#include "platform/platform.h"
#include "platform/types.h"

namespace velora::host {

// Run modes of the screen-saver command line, numbered 1 to 5.
enum class RunModes : std::int32_t {
  kDialog = 1,          // no usable switch
  kConfigure = 2,       // "C": settings dialog, foreground recorded
  kShow = 3,            // any other letter
  kPreview = 4,         // "P" with a window
  kPasswordChange = 5,  // "A" with a window
};

// Run state, set once during start-up.
struct RunState {
  RunModes RunMode = RunModes::kDialog;
  platform::WindowHandle ParentWindow = 0;
  platform::WindowHandle PreviousForeground = 0;
  SaverMedia SaverKind = SaverMedia::kPictures;
  bool PackageFound = false;
  bool StandAloneShow = false;
  // The show runs inside a window that a screen-saver daemon gives (on Linux -window-id,
  // -root): DaemonWindow, or the root window when DaemonRoot is set. DaemonWindow is 0
  // when the given id was not a window id.
  bool DaemonMode = false;
  platform::WindowHandle DaemonWindow = 0;
  bool DaemonRoot = false;
};

// Program-wide paths; every folder ends with its delimiter.
struct SaverPaths {
  std::string ProgramFile;  // the full path of the program file (argument 0)
  std::string ProgramFolder;
  std::string SaverName;
  std::string SettingsFile;
  std::string InstallFolder;
  std::string PackageFolder;
  std::string SystemFolder;
  std::string PackageName;
};

// Everything the host keeps for one run: the run state, the paths, the settings file in
// memory and the settings record. Owned by the entry routine and handed to each part.
struct SaverContext {
  explicit SaverContext(platform::Platform& p);

  platform::Platform& platform;
  const platform::Conventions& conventions() const { return platform.conventions; }
  platform::System& system() { return *platform.system; }
  platform::UserStore& user_store() { return *platform.user_store; }
  platform::EventLoop& event_loop() { return *platform.event_loop; }

  std::vector<std::string> arguments;  // as the platform splits them; [0] the program file
  RunState run;
  SaverPaths paths;
  SettingsStore store;
  bool store_open = false;
  TSaverSetting settings;
  // Held while the run's package folder is in use (PreparePackageFolder).
  std::unique_ptr<platform::InstanceLock> run_lock;
  // The program file, kept open for reading stored pieces when a package was found.
  std::unique_ptr<std::ifstream> ProgramFileStream;
  // Why the package at the program file's end could not be used; "" when there is none,
  // or it was used.
  std::string package_problem;
  // Why the run failed: the saver writes it as one line and ends with a non-zero exit
  // code. "" when the run did not fail.
  std::string failure;
};

}  // namespace velora::host
