// Start-up: the command line, the saver's name and paths, and loading the saver's data.
#include "host/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/files.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/text.h"
#include "host/media_lists.h"
#include "host/package.h"
#include "platform/abrupt_end.h"
#include "platform/log.h"
#include "platform/stop_request.h"

namespace velora::host {

SaverMedia SaverKindOfPath(std::string_view program_path) {
  if (text::ContainsNoCase(program_path, "flash")) return SaverMedia::kFlash;
  if (text::ContainsNoCase(program_path, "video")) return SaverMedia::kVideo;
  if (text::ContainsNoCase(program_path, "web")) return SaverMedia::kWeb;
  return SaverMedia::kPictures;
}

std::optional<platform::WindowHandle> ParseWindowId(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  if (value <= 0 || value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<platform::WindowHandle>(value);
}

namespace {

bool IsOneOf(std::string_view argument, const std::vector<std::string>& switches) {
  return std::any_of(switches.begin(), switches.end(),
                     [argument](const std::string& s) { return text::EqualsNoCase(s, argument); });
}

// The window handle of the preview and password-change switches; 0 when it is none.
platform::WindowHandle ReadWindowHandle(std::string_view text, platform::WindowIdSyntax syntax) {
  switch (syntax) {
    case platform::WindowIdSyntax::kSignedDecimal:
      return text::ParseDecimalInt32(text).value_or(0);
    case platform::WindowIdSyntax::kXWindowId:
      return ParseWindowId(text).value_or(0);
  }
  return 0;
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& arguments, platform::System& system,
                      const platform::Conventions& conventions, RunState& run) {
  run.SaverKind = SaverKindOfPath(arguments.empty() ? std::string_view() : arguments[0]);
  run.RunMode = RunModes::kDialog;
  if (arguments.size() < 2) return;
  // The first character is dropped whatever it is ("/", "-" or another); the next one
  // selects the mode. A switch of one character alone selects nothing: settings dialog.
  const std::string first = text::UpperAscii(arguments[1]);
  // The desktop's own switches for a program's settings ("--configure" would be a show
  // by the letter rule).
  if (IsOneOf(first, conventions.configure_switches)) {
    run.RunMode = RunModes::kConfigure;
    run.PreviousForeground = system.ForegroundWindow();
    return;
  }
  // Screen-saver daemons run a saver inside a window of theirs, given as an X window id.
  const bool in_root = IsOneOf(first, conventions.daemon_root_switches);
  if (in_root || IsOneOf(first, conventions.daemon_window_switches)) {
    run.RunMode = RunModes::kShow;
    run.DaemonMode = true;
    if (in_root) {
      const char* given = conventions.daemon_window_variable.empty()
                              ? nullptr
                              : std::getenv(conventions.daemon_window_variable.c_str());
      const auto window = given ? ParseWindowId(given) : std::nullopt;
      run.DaemonWindow = window.value_or(0);
      run.DaemonRoot = !window;
    } else if (arguments.size() >= 3) {
      run.DaemonWindow = ParseWindowId(arguments[2]).value_or(0);
    }
    return;
  }
  if (first.size() < 2) return;
  const bool has_window = arguments.size() >= 3;
  const auto window = [&] { return ReadWindowHandle(arguments[2], conventions.window_ids); };
  switch (first[1]) {
    case 'A':
      if (has_window) {
        run.RunMode = RunModes::kPasswordChange;
        run.ParentWindow = window();
      }
      break;
    case 'C':
      run.RunMode = RunModes::kConfigure;
      run.PreviousForeground = system.ForegroundWindow();
      break;
    case 'P':
      if (has_window) {
        run.RunMode = RunModes::kPreview;
        run.ParentWindow = window();
      }
      break;
    default:
      run.RunMode = RunModes::kShow;
      run.PreviousForeground = system.ForegroundWindow();
      break;
  }
}

std::string SaverNameOf(std::string_view program_path, platform::System& system,
                        const platform::Conventions& conventions) {
  const char d = conventions.path_delimiter;
  std::string path(program_path);
  if (paths::ExtractFileName(path, d).find('~') != std::string::npos) {
    if (auto long_name = system.LongDisplayName(path)) path = *long_name;
  }
  std::string name = paths::ExtractFileName(path, d);
  const std::string ext = paths::ExtractFileExt(name, d);
  if (!ext.empty()) name = name.substr(0, name.find(ext));
  return name;
}

namespace {
// The default value of a user-store key plus a delimiter; nothing when the key is missing.
std::optional<std::string> InstallFolderFromKey(platform::UserStore& store, std::string_view path,
                                                char delimiter) {
  const auto key = store.OpenKey(path, false);
  if (!key) return std::nullopt;
  return key->ReadString("").value_or("") + delimiter;
}
}  // namespace

std::string DefaultInstallFolder(const platform::Conventions& conventions, bool professional) {
  const char d = conventions.path_delimiter;
  return paths::IncludeTrailingDelimiter(conventions.programs_folder, d) + "velora" + d +
         (professional ? "Screensaver Pro" : "Screensaver") + d;
}

std::string LookupInstallFolder(platform::UserStore& store,
                                const platform::Conventions& conventions,
                                std::string_view saver_name) {
  const char d = conventions.path_delimiter;
  auto install = InstallFolderFromKey(store, "\\Software\\Quenmark\\" + std::string(saver_name), d);
  if (!install) install = InstallFolderFromKey(store, "\\Software\\Quenmark\\VelorPro", d);
  std::string folder = install.value_or("");
  if (folder.size() < 3) {
    const std::string pro = DefaultInstallFolder(conventions, true);
    folder = files::DirectoryExists(pro) ? pro : DefaultInstallFolder(conventions, false);
  }
  return folder;
}

void SetupSaverPaths(SaverContext& context) {
  TSaverSetting& s = context.settings;
  for (StringList* list : {&s.PictureList, &s.MusicList, &s.FlashList, &s.VideoList, &s.WebList})
    list->clear();

  const char d = context.conventions().path_delimiter;
  SaverPaths& p = context.paths;
  p.ProgramFile = context.arguments.empty() ? std::string() : context.arguments[0];
  p.ProgramFolder = paths::IncludeTrailingDelimiter(paths::ExtractFileDir(p.ProgramFile, d), d);
  p.SaverName = SaverNameOf(p.ProgramFile, context.system(), context.conventions());
  if (!context.run.PackageFound) p.SettingsFile = p.ProgramFolder + p.SaverName + ".002";

  p.InstallFolder = LookupInstallFolder(context.user_store(), context.conventions(), p.SaverName);

  // The unscrambled copy of a scrambled picture goes to the program's own temporary
  // folder, never beside the program.
  s.ScrambledPictureTemp =
      p.PackageFolder.empty() ? std::string() : p.PackageFolder + "tmp" + d + "tempimagefile";

  if (!context.store_open) {
    context.store.LoadFile(p.SettingsFile);
    context.store_open = true;
  }
}

void LoadSaverData(SaverContext& context) {
  SharedRandom::SeedFromClock(context.event_loop().TickCount());
  SetupSaverPaths(context);
  const char d = context.conventions().path_delimiter;
  // The feed list is read first, by the news part, once it exists.
  ReadSaverSettings(context.store, context.paths.InstallFolder, d, context.settings);
  if (context.run.PackageFound) {
    ReadUserOverrides(context.user_store(), paths::ExtractFileName(context.paths.ProgramFile, d),
                      context.run.SaverKind, context.settings);
  }
  TSaverSetting& s = context.settings;
  BuildMediaList(context, "Pictures", s.PictureList);
  BuildMediaList(context, "Music", s.MusicList);
  BuildMediaList(context, "Flash", s.FlashList);
  BuildMediaList(context, "Video", s.VideoList);
  BuildMediaList(context, "Web", s.WebList);
  ShuffleSequencedLists(context);
}

namespace {

// One switch of the help: its names, then what it does from the 17th column on (on the
// names' own line when they leave room); the lines of `what` after the first are
// indented to that column too.
std::string SwitchHelp(std::string_view names, std::string_view what) {
  constexpr std::size_t kColumn = 16;
  const std::string indent(kColumn, ' ');
  std::string help = "  " + std::string(names);
  if (help.size() < kColumn) {
    help.append(kColumn - help.size(), ' ');
  } else {
    help += "\n" + indent;
  }
  return help + text::ReplaceAll(what, "\n", "\n" + indent) + "\n";
}

std::string JoinSwitches(const std::vector<std::string>& switches, std::string_view argument) {
  std::string names;
  for (const std::string& s : switches) {
    if (!names.empty()) names += ", ";
    names += s + std::string(argument);
  }
  return names;
}

}  // namespace

std::string SaverUsage(std::string_view program_name, const platform::Conventions& conventions) {
  const platform::Conventions& c = conventions;
  const bool x_windows = c.window_ids == platform::WindowIdSyntax::kXWindowId;
  std::string usage = "Usage: " + std::string(program_name) +
                      " [switch [window]]\n"
                      "A slideshow screen saver; its pictures, music and settings travel with "
                      "it.\n"
                      "\n";
  usage += SwitchHelp("(none)", "open the settings dialog");
  usage += SwitchHelp("/c", "open the settings dialog (also /c:<anything>)");
  usage += SwitchHelp("/s", "run the show full screen (any other letter does the same)");
  usage += SwitchHelp("/p <window>", x_windows ? "draw the preview inside the given X window "
                                                 "(decimal or 0x hex)"
                                               : "draw the preview inside the given window");
  if (c.password_change)
    usage += SwitchHelp("/a <window>", "change the screen-saver password for the given window");
  usage += SwitchHelp("--help", "print this help");
  usage += SwitchHelp("--version", "print the program's version");
  if (!c.configure_switches.empty()) {
    usage += SwitchHelp(JoinSwitches(c.configure_switches, ""),
                        "open the settings dialog, also in a saver that runs stand-alone");
  }
  if (!c.daemon_window_switches.empty()) {
    usage += SwitchHelp(JoinSwitches(c.daemon_window_switches, " <id>"),
                        "run the show inside the X window <id> (decimal or 0x hex), as a\n"
                        "screen-saver daemon asks; input and locking stay the daemon's");
  }
  if (!c.daemon_root_switches.empty()) {
    usage += SwitchHelp(JoinSwitches(c.daemon_root_switches, ""),
                        "run the show in the window named by " + c.daemon_window_variable +
                            ", or on\nthe root window");
  }
  usage += "\nSwitches may start with '/' or '-' and ignore case.\n";
  usage += c.daemon_window_switches.empty()
               ? "One full-screen show runs at a time: a second one ends at once. Previews run\n"
                 "side by side.\n"
               : "One full-screen show runs at a time: a second one ends at once. Copies in\n"
                 "daemons' windows and previews run side by side.\n";
  switch (c.stand_alone) {
    case platform::StandAloneRule::kNamedExe:
      usage +=
          "A saver that carries its content and is named *.exe runs the show whatever\n"
          "the switch.\n";
      break;
    case platform::StandAloneRule::kNotNamedScrUnlessConfigured:
      usage +=
          "A saver that carries its content and is not named *.scr runs the show\n"
          "whatever the switch but -c or --configure.\n";
      break;
  }
  // The settings file of an unpackaged saver: its name without the extension, + ".002".
  std::string name(program_name);
  const std::string ext = paths::ExtractFileExt(name, c.path_delimiter);
  if (!ext.empty()) name = name.substr(0, name.find(ext));
  usage += "A saver without content reads its settings from " + name + ".002 beside it.\n";
  return usage;
}

namespace {

// How long an abrupt end goes on trying to empty the package folder: 40 x 50 ms.
constexpr int kAbruptCleanupTries = 40;
constexpr std::chrono::milliseconds kAbruptCleanupPause{50};

// One line on the diagnostics stream: the program's name and why the run failed.
int ReportFailure(const SaverContext& context, const std::string& why) {
  const std::string program =
      context.arguments.empty()
          ? "velora-saver"
          : paths::ExtractFileName(context.arguments[0], context.conventions().path_delimiter);
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  return 1;
}

// Why a show would have nothing on screen; "" when it has something to show. Flash,
// video and web savers show their own lists.
std::string NothingToShow(SaverContext& context) {
  const TSaverSetting& s = context.settings;
  if (!s.PictureList.empty() || !s.FlashList.empty() || !s.VideoList.empty() ||
      !s.WebList.empty()) {
    return {};
  }
  if (!context.package_problem.empty()) return "nothing to show: " + context.package_problem;
  if (!context.run.PackageFound && !files::FileExists(context.paths.SettingsFile)) {
    return "nothing to show: this program carries no package (a saver cut short loses it) and "
           "there is no settings file '" +
           paths::ExtractFileName(context.paths.SettingsFile,
                                  context.conventions().path_delimiter) +
           "' beside it";
  }
  return "nothing to show: the settings name no picture";
}

}  // namespace

bool RunsStandAlone(const RunState& run, const platform::Conventions& conventions) {
  if (!run.StandAloneShow) return false;
  switch (conventions.stand_alone) {
    case platform::StandAloneRule::kNamedExe:
      return true;
    case platform::StandAloneRule::kNotNamedScrUnlessConfigured:
      return run.RunMode != RunModes::kConfigure;
  }
  return true;
}

bool RunsFullScreenShow(const RunState& run, const platform::Conventions& conventions) {
  if (RunsStandAlone(run, conventions)) return true;
  return run.RunMode == RunModes::kShow && !run.DaemonMode;
}

int RunSaver(platform::Platform& platform, const ModeWindows& windows) {
  SaverContext context(platform);
  context.arguments = platform.system->Arguments();
  // Copies started side by side (a daemon's, one per monitor) draw different numbers.
  SharedRandom::SetClockSalt(ClockSaltOf(platform.system->ProcessId()));

  // Module start-up: this run's own package folder, held by its lock.
  PreparePackageFolder(context);
  if (context.paths.PackageFolder.empty())
    return ReportFailure(context, "no private temporary folder can be made for the saver");
  // What earlier runs left when they were ended from outside (killed, their display or
  // session gone before they could clean up) goes now; a live copy's folder stays. The
  // run's own folder may hold what a run of the same process id left.
  RemoveDeadRunFolders(context);
  EmptyPackageFolder(context);

  // An end that cannot go through the show's own (the X server or the session gone) still
  // removes the package folder. On Windows a picture that a decode still holds open cannot
  // be deleted yet: the folder is tried again for a moment, as such a decode ends soon.
  const platform::AbruptEndCleanup abrupt_end([&context] {
    for (int tries = 0; !EmptyPackageFolder(context) && tries < kAbruptCleanupTries; ++tries)
      std::this_thread::sleep_for(kAbruptCleanupPause);
    RemovePackageFolder(context);
  });
  ParseCommandLine(context.arguments, context.system(), context.conventions(), context.run);
  FindAndUnpackPackage(context);

  // One full-screen show at a time: a second one while one runs ends at once. Copies
  // inside a daemon's window or a preview area run side by side, each in its window.
  std::unique_ptr<platform::InstanceLock> instance;
  if (RunsFullScreenShow(context.run, context.conventions())) {
    instance = platform.system->AcquireInstanceLock(kInstanceLockName);
    // Ending so is how screen savers behave: not a failure.
    if (!instance) {
      RemovePackageFolder(context);
      return 0;
    }
  }
  if (!context.package_problem.empty())
    platform::LogError(platform::LogArea::kPackage,
                       context.arguments.empty() ? "" : context.arguments[0],
                       context.package_problem);
  LoadSaverData(context);
  // SIGTERM or the session ending while the saver started: start-up gave up its
  // unpacking; the run ends in order, as it does when asked to during the show.
  if (platform::StopRequested()) {
    RemovePackageFolder(context);
    return 0;
  }

  const RunState& r = context.run;
  const bool stand_alone = RunsStandAlone(r, context.conventions());
  // Only a run that shows pictures fails for having none; the settings dialog still opens.
  if (stand_alone || r.RunMode == RunModes::kShow) context.failure = NothingToShow(context);
  if (!context.failure.empty()) {
    RemovePackageFolder(context);
    return ReportFailure(context, context.failure);
  }

  const auto run = [&](const std::function<void(SaverContext&)>& window) {
    if (window) window(context);
  };
  if (stand_alone) {
    run(windows.show);
  } else if (r.RunMode == RunModes::kPasswordChange && r.ParentWindow != 0) {
    run(windows.password_change);
  } else {
    switch (r.RunMode) {
      case RunModes::kDialog:
      case RunModes::kConfigure:
        run(windows.settings_dialog);
        break;
      case RunModes::kShow:
        run(windows.show);
        break;
      case RunModes::kPreview: {
        std::string picture = context.settings.Build_StaticImage;
        const bool use_static =
            context.settings.Build_UseStaticPreview && ResolveMediaPath(context, picture);
        if (use_static) context.settings.Build_StaticImage = picture;
        run(use_static ? windows.static_preview : windows.live_preview);
        break;
      }
      case RunModes::kPasswordChange:
        break;  // without a window: nothing to do
    }
    if (r.RunMode == RunModes::kShow && r.PreviousForeground != 0)
      platform.system->SetForegroundWindow(r.PreviousForeground);
  }

  // Module shutdown, still holding the locks.
  RemovePackageFolder(context);
  return context.failure.empty() ? 0 : ReportFailure(context, context.failure);
}

SaverContext::SaverContext(platform::Platform& p)
    : platform(p),
      store(SettingsStore::AnsiCodec{[&p](std::string_view b) { return p.system->AnsiToUtf8(b); },
                                     [&p](std::string_view u) { return p.system->Utf8ToAnsi(u); }},
            p.conventions.line_end) {}

}  // namespace velora::host
