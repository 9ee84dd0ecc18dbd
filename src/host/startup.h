// Start-up: the command line, the single-instance lock, the saver's name and data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/saver_context.h"

namespace velora::host {

// The name of the single-instance lock of the full-screen show, which every saver made
// from this program shares.
inline constexpr std::string_view kInstanceLockName = "quenmarkscreensaverimage";

// Fills SaverKind, RunMode, ParentWindow and PreviousForeground from the arguments
// (element 0 is the program file), and the daemon fields when the system's conventions
// know the daemon's switch.
void ParseCommandLine(const std::vector<std::string>& arguments, platform::System& system,
                      const platform::Conventions& conventions, RunState& run);

// An X window id given on the command line: decimal, or hexadecimal after "0x" (X window
// ids are usually written so); nothing when it is not a positive number of at most 32
// bits.
std::optional<platform::WindowHandle> ParseWindowId(std::string_view text);

// The kind of saver a program file's path names: "flash", else "video", else "web", else
// pictures, without regard to case, folders included.
SaverMedia SaverKindOfPath(std::string_view program_path);

// The saver's name: the program file's name without its extension, taken from the
// shell's long name when the file name is a short one (it contains "~").
std::string SaverNameOf(std::string_view program_path, platform::System& system,
                        const platform::Conventions& conventions);

// The fixed folder of the authoring program in the system's programs folder: the
// professional edition's, or the standard one's.
std::string DefaultInstallFolder(const platform::Conventions& conventions, bool professional);

// The folder of the authoring program: from the user store under the saver's name, else
// under the professional edition's key, else the fixed folders (the professional one
// when it exists).
std::string LookupInstallFolder(platform::UserStore& store,
                                const platform::Conventions& conventions,
                                std::string_view saver_name);

// Program folder, saver name, settings file (when no package was found), install
// folder, the scrambled-picture base path; opens the settings store.
void SetupSaverPaths(SaverContext& context);

// Start-up's loading step: seeds the random generator, sets up the paths, reads the
// settings and (with a package) the user's overrides, builds and shuffles the lists.
void LoadSaverData(SaverContext& context);

// Whether the run is the stand-alone slideshow: a saver whose name made it one
// (StandAloneShow) runs the show whatever the switch, unless the system's rule leaves the
// settings dialog to the configure switch.
bool RunsStandAlone(const RunState& run, const platform::Conventions& conventions);

// Whether the run is the full-screen show, the one mode of which only one copy runs at a
// time: the stand-alone slideshow, or the show switch outside a daemon's window.
bool RunsFullScreenShow(const RunState& run, const platform::Conventions& conventions);

// The windows of the run modes. Each runs its window until it closes (the message loop)
// and returns; a missing one means the mode has no window yet and the run just ends.
struct ModeWindows {
  std::function<void(SaverContext&)> show;
  std::function<void(SaverContext&)> static_preview;  // the static preview picture
  std::function<void(SaverContext&)> live_preview;
  std::function<void(SaverContext&)> settings_dialog;
  std::function<void(SaverContext&)> password_change;
};

// The command line help of the saver program, with the switches and the stand-alone rule
// of the system's conventions.
std::string SaverUsage(std::string_view program_name, const platform::Conventions& conventions);

// The entry routine: the run's package folder, command line, package, the single
// instance of the full-screen show, settings and lists, then the window of the run mode,
// and the foreground hand-back after the show. Returns the process's exit code: 0, also
// when another full-screen show runs; 1 with one line on stderr saying why when the run
// failed (no temporary folder, nothing to show, no screen to show on).
int RunSaver(platform::Platform& platform, const ModeWindows& windows);

}  // namespace velora::host
