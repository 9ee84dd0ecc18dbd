// Start-up: the command line, the saver's name and paths, and loading the saver's data.
#include "host/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

void ParseCommandLine(const std::vector<std::string>& arguments, platform::System& system,
                      RunState& run) {
  run.SaverKind = SaverKindOfPath(arguments.empty() ? std::string_view() : arguments[0]);
  run.RunMode = kModeDialog;
  if (arguments.size() < 2) return;
  // The first character is dropped whatever it is ("/", "-" or another); the next one
  // selects the mode. A switch of one character alone selects nothing: settings dialog.
  const std::string first = text::UpperAscii(arguments[1]);
#ifndef _WIN32
  // Linux desktops open a program's settings with the long GNU switch.
  if (first == "--CONFIGURE") {
    run.RunMode = kModeConfigure;
    run.PreviousForeground = system.ForegroundWindow();
    return;
  }
  // Screen-saver daemons run a saver inside a window of theirs.
  if (first == "-WINDOW-ID" || first == "--WINDOW-ID" || first == "-ROOT" || first == "--ROOT") {
    run.RunMode = kModeShow;
    run.DaemonMode = true;
    if (first.ends_with("ROOT")) {
      const char* given = std::getenv("XSCREENSAVER_WINDOW");
      const auto window = given ? ParseWindowId(given) : std::nullopt;
      run.DaemonWindow = window.value_or(0);
      run.DaemonRoot = !window;
    } else if (arguments.size() >= 3) {
      run.DaemonWindow = ParseWindowId(arguments[2]).value_or(0);
    }
    return;
  }
#endif
  if (first.size() < 2) return;
  const bool has_window = arguments.size() >= 3;
  const auto window = [&]() -> platform::WindowHandle {
#ifdef _WIN32
    return text::ParseDecimalInt32(arguments[2]).value_or(0);
#else
    // An X window id, often written in hexadecimal.
    return ParseWindowId(arguments[2]).value_or(0);
#endif
  };
  switch (first[1]) {
    case 'A':
      if (has_window) {
        run.RunMode = kModePasswordChange;
        run.ParentWindow = window();
      }
      break;
    case 'C':
      run.RunMode = kModeConfigure;
      run.PreviousForeground = system.ForegroundWindow();
      break;
    case 'P':
      if (has_window) {
        run.RunMode = kModePreview;
        run.ParentWindow = window();
      }
      break;
    default:
      run.RunMode = kModeShow;
      run.PreviousForeground = system.ForegroundWindow();
      break;
  }
}

std::string SaverNameOf(std::string_view program_path, platform::System& system) {
  std::string path(program_path);
  if (paths::ExtractFileName(path).find('~') != std::string::npos) {
    if (auto long_name = system.LongDisplayName(path)) path = *long_name;
  }
  std::string name = paths::ExtractFileName(path);
  const std::string ext = paths::ExtractFileExt(name);
  if (!ext.empty()) name = name.substr(0, name.find(ext));
  return name;
}

namespace {
// The default value of a user-store key plus a delimiter; "" when the key is missing.
std::optional<std::string> InstallFolderFromKey(platform::UserStore& store, std::string_view path) {
  const auto key = store.OpenKey(path, false);
  if (!key) return std::nullopt;
  return key->ReadString("").value_or("") + paths::kPathDelim;
}
}  // namespace

std::string LookupInstallFolder(platform::System& system, platform::UserStore& store,
                                std::string_view saver_name) {
  auto install = InstallFolderFromKey(store, "\\Software\\Quenmark\\" + std::string(saver_name));
  if (!install) install = InstallFolderFromKey(store, "\\Software\\Quenmark\\VelorPro");
  std::string folder = install.value_or("");
  if (folder.size() < 3) {
    const std::string pro = system.DefaultInstallFolder(true);
    folder = system.DirectoryExists(pro) ? pro : system.DefaultInstallFolder(false);
  }
  return folder;
}

void SetupSaverPaths(SaverContext& context) {
  TSaverSetting& s = context.settings;
  for (StringList* list : {&s.PictureList, &s.MusicList, &s.FlashList, &s.VideoList, &s.WebList})
    list->clear();

  SaverPaths& p = context.paths;
  p.ProgramFile = context.arguments.empty() ? std::string() : context.arguments[0];
  p.ProgramFolder = paths::IncludeTrailingDelimiter(paths::ExtractFileDir(p.ProgramFile));
  p.SaverName = SaverNameOf(p.ProgramFile, context.system());
  if (!context.run.PackageFound) p.SettingsFile = p.ProgramFolder + p.SaverName + ".002";

  p.InstallFolder = LookupInstallFolder(context.system(), context.user_store(), p.SaverName);

  // The unscrambled copy of a scrambled picture goes to the program's own temporary
  // folder, never beside the program.
  s.ScrambledPictureTemp = p.PackageFolder.empty()
                               ? std::string()
                               : p.PackageFolder + "tmp" + paths::kPathDelim + "tempimagefile";

  if (!context.store_open) {
    context.store.LoadFile(p.SettingsFile);
    context.store_open = true;
  }
}

void LoadSaverData(SaverContext& context) {
  SharedRandom::Seed(context.system().TickCount());
  SetupSaverPaths(context);
  // The feed list is read first, by the news part, once it exists.
  ReadSaverSettings(context.store, context.paths.InstallFolder, context.settings);
  if (context.run.PackageFound) {
    ReadUserOverrides(context.user_store(), paths::ExtractFileName(context.paths.ProgramFile),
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

std::string SaverUsage(std::string_view program_name) {
  std::string n(program_name);
  return "Usage: " + n +
         " [switch [window]]\n"
         "A slideshow screen saver; its pictures, music and settings travel with it.\n"
         "\n"
         "  (none)        open the settings dialog\n"
         "  /c            open the settings dialog (also /c:<anything>)\n"
         "  /s            run the show full screen (any other letter does the same)\n"
#ifdef _WIN32
         "  /p <window>   draw the preview inside the given window\n"
#else
         "  /p <window>   draw the preview inside the given X window (decimal or 0x hex)\n"
#endif
         "  /a <window>   change the screen-saver password for the given window\n"
         "  --help        print this help\n"
#ifndef _WIN32
         "  -c, --configure\n"
         "                open the settings dialog, also in a saver that runs stand-alone\n"
         "  -window-id <id>, --window-id <id>\n"
         "                run the show inside the X window <id> (decimal or 0x hex), as a\n"
         "                screen-saver daemon asks; input and locking stay the daemon's\n"
         "  -root, --root run the show in the window named by XSCREENSAVER_WINDOW, or on\n"
         "                the root window\n"
#endif
         "\n"
         "Switches may start with '/' or '-' and ignore case. Only one copy runs at a\n"
         "time: a second start while one runs ends at once. A saver that carries its\n"
#ifdef _WIN32
         "content and is named *.exe runs the show whatever the switch.\n";
#else
         "content and is not named *.scr runs the show whatever the switch but -c or\n"
         "--configure.\n";
#endif
}

namespace {

// How long an abrupt end goes on trying to empty the package folder: 40 x 50 ms.
constexpr int kAbruptCleanupTries = 40;
constexpr std::chrono::milliseconds kAbruptCleanupPause{50};

// One line on the diagnostics stream: the program's name and why the run failed.
int ReportFailure(const SaverContext& context, const std::string& why) {
  const std::string program =
      context.arguments.empty() ? "velora-saver" : paths::ExtractFileName(context.arguments[0]);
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
  if (!context.run.PackageFound && !context.system().FileExists(context.paths.SettingsFile)) {
    return "nothing to show: this program carries no package (a saver cut short loses it) and "
           "there is no settings file '" +
           paths::ExtractFileName(context.paths.SettingsFile) + "' beside it";
  }
  return "nothing to show: the settings name no picture";
}

}  // namespace

int RunSaver(platform::Platform& platform, const ModeWindows& windows) {
  SaverContext context(platform);
  context.arguments = platform.system->Arguments();

  // Module start-up.
  PreparePackageFolder(context);
  if (context.paths.PackageFolder.empty())
    return ReportFailure(context, "no private temporary folder can be made for the saver");

  // Another copy runs: end at once. Its package folder is in use, so this copy must
  // not empty it either. Ending so is how screen savers behave: not a failure.
  const auto instance = platform.system->AcquireInstanceLock(kInstanceLockName);
  if (!instance) return 0;
  // What an earlier run left when it was ended from outside (killed, its display or
  // session gone before it could clean up) goes now: no other copy uses the folder.
  EmptyPackageFolder(context);

  // An end that cannot go through the show's own (the X server or the session gone) still
  // empties the package folder. On Windows a picture that a decode still holds open cannot
  // be deleted yet: the folder is tried again for a moment, as such a decode ends soon.
  const platform::AbruptEndCleanup abrupt_end([&context] {
    for (int tries = 0; !EmptyPackageFolder(context) && tries < kAbruptCleanupTries; ++tries)
      std::this_thread::sleep_for(kAbruptCleanupPause);
  });
  ParseCommandLine(context.arguments, context.system(), context.run);
  FindAndUnpackPackage(context);
  if (!context.package_problem.empty())
    platform::LogError(platform::LogArea::kPackage,
                       context.arguments.empty() ? "" : context.arguments[0],
                       context.package_problem);
  LoadSaverData(context);
  // SIGTERM or the session ending while the saver started: start-up gave up its
  // unpacking; the run ends in order, as it does when asked to during the show.
  if (platform::StopRequested()) {
    EmptyPackageFolder(context);
    return 0;
  }

  const RunState& r = context.run;
#ifdef _WIN32
  const bool stand_alone = r.StandAloneShow;
#else
  // A stand-alone slideshow on Linux still opens its settings when asked to configure.
  const bool stand_alone = r.StandAloneShow && r.RunMode != kModeConfigure;
#endif
  // Only a run that shows pictures fails for having none; the settings dialog still opens.
  if (stand_alone || r.RunMode == kModeShow) context.failure = NothingToShow(context);
  if (!context.failure.empty()) {
    EmptyPackageFolder(context);
    return ReportFailure(context, context.failure);
  }

  const auto run = [&](const std::function<void(SaverContext&)>& window) {
    if (window) window(context);
  };
  if (stand_alone) {
    run(windows.show);
  } else if (r.RunMode == kModePasswordChange && r.ParentWindow != 0) {
    run(windows.password_change);
  } else {
    switch (r.RunMode) {
      case kModeDialog:
      case kModeConfigure:
        run(windows.settings_dialog);
        break;
      case kModeShow:
        run(windows.show);
        break;
      case kModePreview: {
        std::string picture = context.settings.Build_StaticImage;
        const bool use_static =
            context.settings.Build_UseStaticPreview && ResolveMediaPath(context, picture);
        if (use_static) context.settings.Build_StaticImage = picture;
        run(use_static ? windows.static_preview : windows.live_preview);
        break;
      }
      default:
        break;  // password change without a window: nothing to do
    }
    if (r.RunMode == kModeShow && r.PreviousForeground != 0)
      platform.system->SetForegroundWindow(r.PreviousForeground);
  }

  // Module shutdown, still holding the lock.
  EmptyPackageFolder(context);
  return context.failure.empty() ? 0 : ReportFailure(context, context.failure);
}

SaverContext::SaverContext(platform::Platform& p)
    : platform(p),
      store(
          SettingsStore::AnsiCodec{[&p](std::string_view b) { return p.system->AnsiToUtf8(b); },
                                   [&p](std::string_view u) { return p.system->Utf8ToAnsi(u); }}) {}

}  // namespace velora::host
