// The rules that differ between Windows and Linux, each checked under both systems'
// conventions on the headless platform, whichever system the test runs on: the command
// line and its help, the stand-alone rule, paths and names, the settings file's line ends,
// the decoder library's name and the authoring tool's reading of media entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "host/media_lists.h"
#include "host/package.h"
#include "host/saver_settings.h"
#include "host/startup.h"
#include "host/zip/zip_writer.h"
#include "music/mpeg_player.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"
#include "tools/pack.h"

namespace velora::host {
namespace {

namespace fs = std::filesystem;
using platform::Conventions;
using platform::WindowHandle;
using platform::headless::HeadlessSystem;
using platform::headless::MemoryUserStore;

// The parameter of both test suites. Of turns it into the Conventions handed to the code under
// test, and PerSystem::For uses it to pick the matching expected result, so one run on either
// build system covers both rule sets.
enum class Rules { kWindows, kLinux };

Conventions Of(Rules rules) {
  return rules == Rules::kWindows ? platform::WindowsConventions() : platform::LinuxConventions();
}

const char* NameOf(Rules rules) {
  return rules == Rules::kWindows ? "Windows" : "Linux";
}

// googletest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of Rules.
void PrintTo(Rules rules, std::ostream* os) {
  *os << NameOf(rules);
}

// A value that each system's rules give differently.
template <typename T>
struct PerSystem {
  // The tables fill this aggregate by position, Windows first. Swapping the two fields would still
  // compile and would silently exchange the expectations.
  T windows;
  // The trailing underscore avoids the macro linux, which GCC predefines as 1 in its GNU dialects.
  T linux_;
  const T& For(Rules rules) const { return rules == Rules::kWindows ? windows : linux_; }
};

// Sets an environment variable for the test, or removes it (nullptr).
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  // _putenv_s removes the variable when the value is empty, so on Windows an empty value and
  // nullptr come to the same thing.
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    // The 1 asks setenv to overwrite; with 0 a value inherited from the shell would win over the
    // test's.
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// The value of an environment variable for the time of a test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, because the pointer from getenv may
    // stop being valid once the environment is modified.
    if (const char* old = std::getenv(name)) saved_ = old;
    SetVariable(name, value);
  }
  // An empty saved_ means the variable did not exist before, so it is removed again rather than
  // left behind for the next test.
  ~ScopedVariable() { SetVariable(name_, saved_ ? saved_->c_str() : nullptr); }
  // A copy would restore the variable a second time, possibly in the middle of another test, so
  // copying is ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the caller's name must outlive this object. In CommandLineTest it
  // may point into conventions, which is declared earlier and therefore destroyed later.
  const char* name_;
  std::optional<std::string> saved_;
};

// A folder of the test's own on the real disk, in the build system's form.
std::string FreshFolder(const char* what) {
  // The random number keeps parallel runs, and folders left over from earlier ones, from sharing a
  // path. Tests remove their folder themselves at the end.
  const fs::path dir = fs::temp_directory_path() / ("velora-conventions-" + std::string(what) +
                                                    "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  // The path ends with a separator so that callers can append a file name directly. It is the
  // build system's separator, not the tested rules' one, because these files really are created on
  // disk.
  return files::PathToU8(dir) + static_cast<char>(fs::path::preferred_separator);
}

// ---------------------------------------------------------------------------------------
// The command line.

struct Outcome {
  // The mode has no default because each expectation must state it; the other fields default to
  // "nothing recorded".
  RunModes mode;
  WindowHandle parent = 0;
  bool foreground = false;  // the foreground window was recorded
  bool daemon = false;
  WindowHandle daemon_window = 0;
  bool daemon_root = false;
};

struct CommandCase {
  const char* label;
  std::vector<std::string> args;  // after the program file
  const char* window_variable;    // the daemon's window variable; nullptr: unset
  PerSystem<Outcome> outcome;
};

// The daemon fields keep their defaults here, so each case built with Same also checks that the
// switch set no daemon state.
Outcome Same(RunModes mode, WindowHandle parent, bool foreground) {
  return {.mode = mode, .parent = parent, .foreground = foreground};
}
// With the defaults, Both(kDialog) expects the dialog with no window and no recorded foreground
// under either rule set.
PerSystem<Outcome> Both(RunModes mode, WindowHandle parent = 0, bool foreground = false) {
  return {Same(mode, parent, foreground), Same(mode, parent, foreground)};
}
// What a daemon's switch does on Linux; Windows reads it by its letter: a show.
PerSystem<Outcome> Daemon(WindowHandle window, bool root) {
  // The Linux outcome leaves parent at 0 and foreground at false: the daemon's window is expected
  // in DaemonWindow, not in ParentWindow, which belongs to the preview and password switches.
  return {Same(RunModes::kShow, 0, true),
          {.mode = RunModes::kShow, .daemon = true, .daemon_window = window, .daemon_root = root}};
}

constexpr RunModes kDialog = RunModes::kDialog;
constexpr RunModes kConfigure = RunModes::kConfigure;
constexpr RunModes kShow = RunModes::kShow;
constexpr RunModes kPreview = RunModes::kPreview;
constexpr RunModes kPassword = RunModes::kPasswordChange;

// Labels become part of the test names, so they must be unique and made of letters, digits or
// underscores. An unreadable number still selects the mode but gives window 0, whereas a missing
// one falls back to the dialog. As an example of the ranges, 4294967295 is 0xFFFFFFFF: it does not
// fit a signed 32-bit handle, so Windows expects 0, while Linux expects the full value.
const CommandCase kCommandCases[] = {
    {"NoArgument", {}, nullptr, Both(kDialog)},
    {"Show", {"/s"}, nullptr, Both(kShow, 0, true)},
    {"ShowUpperCase", {"/S"}, nullptr, Both(kShow, 0, true)},
    {"ShowDash", {"-s"}, nullptr, Both(kShow, 0, true)},
    {"AnyOtherLetter", {"/x"}, nullptr, Both(kShow, 0, true)},
    {"AnyFirstCharacter", {"xs"}, nullptr, Both(kShow, 0, true)},
    {"Configure", {"/c"}, nullptr, Both(kConfigure, 0, true)},
    {"ConfigureWithHandle", {"/c:1234"}, nullptr, Both(kConfigure, 0, true)},
    {"ConfigureDash", {"-c"}, nullptr, Both(kConfigure, 0, true)},
    // The long switch of Linux desktops; on Windows its letter is "-": a show.
    {"LongConfigure", {"--configure"}, nullptr, {Same(kShow, 0, true), Same(kConfigure, 0, true)}},
    {"LongConfigureUpperCase",
     {"--CONFIGURE"},
     nullptr,
     {Same(kShow, 0, true), Same(kConfigure, 0, true)}},
    {"Preview", {"/p", "1234"}, nullptr, Both(kPreview, 1234)},
    // A handle is a signed decimal on Windows; an X window id is never negative, and may
    // be hexadecimal.
    {"PreviewNegative",
     {"/P", "-77"},
     nullptr,
     {Same(kPreview, -77, false), Same(kPreview, 0, false)}},
    {"PreviewHexadecimal",
     {"/p", "0x3a00007"},
     nullptr,
     {Same(kPreview, 0, false), Same(kPreview, 0x3a00007, false)}},
    {"PreviewBeyond31Bits",
     {"/p", "4294967295"},
     nullptr,
     {Same(kPreview, 0, false), Same(kPreview, 0xFFFFFFFFll, false)}},
    {"PreviewAlone", {"/p"}, nullptr, Both(kDialog)},
    {"PreviewGlued", {"/p:1234"}, nullptr, Both(kDialog)},
    {"PreviewNotANumber", {"/p", "abc"}, nullptr, Both(kPreview)},
    {"Password", {"/a", "1234"}, nullptr, Both(kPassword, 1234)},
    {"PasswordHexadecimal",
     {"/a", "0x10"},
     nullptr,
     {Same(kPassword, 0, false), Same(kPassword, 16, false)}},
    {"PasswordAlone", {"/a"}, nullptr, Both(kDialog)},
    {"PasswordNotANumber", {"/a", "abc"}, nullptr, Both(kPassword)},
    // A switch of one character: no usable switch.
    {"SlashAlone", {"/"}, nullptr, Both(kDialog)},
    {"LetterAlone", {"s"}, nullptr, Both(kDialog)},
    {"Empty", {""}, nullptr, Both(kDialog)},
    // The screen-saver daemons' switches run the show inside their window, recording no
    // foreground window to give back.
    {"DaemonWindow", {"-window-id", "0x400001"}, nullptr, Daemon(0x400001, false)},
    {"DaemonWindowDecimal", {"--window-id", "4194305"}, nullptr, Daemon(4194305, false)},
    {"DaemonWindowBeforeVariable", {"-window-id", "0x400001"}, "0x500001", Daemon(0x400001, false)},
    {"DaemonWindowNotAnId", {"-window-id", "window"}, nullptr, Daemon(0, false)},
    {"DaemonWindowMissing", {"-window-id"}, nullptr, Daemon(0, false)},
    {"DaemonRoot", {"-root"}, nullptr, Daemon(0, true)},
    {"DaemonRootNamesAWindow", {"--root"}, "0x500001", Daemon(0x500001, false)},
    {"DaemonRootVariableNotAWindow", {"-root"}, "not a window", Daemon(0, true)},
};

// Without this overload a failing case would be shown as the raw bytes of the struct instead of
// its label.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.label;
}

// The order of the tuple has to match the order of the generators given to Combine below.
class CommandLineTest : public ::testing::TestWithParam<std::tuple<Rules, CommandCase>> {};

TEST_P(CommandLineTest, SelectsTheRunMode) {
  const auto& [rules, c] = GetParam();
  const Conventions conventions = Of(rules);
  // Where the conventions name no daemon variable, the usual one is set all the same, which proves
  // that those rules ignore it. A nullptr in the case removes any value the test process
  // inherited, since a real XSCREENSAVER_WINDOW would change what "-root" gives.
  const ScopedVariable variable(conventions.daemon_window_variable.empty()
                                    ? "XSCREENSAVER_WINDOW"
                                    : conventions.daemon_window_variable.c_str(),
                                c.window_variable);
  HeadlessSystem system;
  // 555 is just a recognisable non-zero value: finding it in PreviousForeground shows that the
  // window was recorded, while 0 shows that the field was left alone.
  system.set_foreground(555);
  // The first argument is the program file, as in argv; the switches of the case follow it.
  std::vector<std::string> args = {rules == Rules::kWindows ? "C:\\Savers\\Holiday.scr"
                                                            : "/savers/holiday.scr"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // A fresh RunState for each case, so that a field the parser does not touch still holds its
  // initial value when it is compared.
  RunState run;
  ParseCommandLine(args, system, conventions, run);
  const Outcome& want = c.outcome.For(rules);
  EXPECT_EQ(run.RunMode, want.mode);
  EXPECT_EQ(run.ParentWindow, want.parent);
  EXPECT_EQ(run.PreviousForeground, want.foreground ? 555 : 0);
  EXPECT_EQ(run.DaemonMode, want.daemon);
  EXPECT_EQ(run.DaemonWindow, want.daemon_window);
  EXPECT_EQ(run.DaemonRoot, want.daemon_root);
}

INSTANTIATE_TEST_SUITE_P(Both, CommandLineTest,
                         ::testing::Combine(::testing::Values(Rules::kWindows, Rules::kLinux),
                                            ::testing::ValuesIn(kCommandCases)),
                         [](const auto& info) {
                           // Gives names such as Windows_Show and Linux_Show; the rule set in
                           // front keeps the two runs of one label apart, as googletest demands
                           // unique names.
                           return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).label;
                         });

// ---------------------------------------------------------------------------------------
// Everything else that differs, one test each, under both rule sets.

class ConventionsTest : public ::testing::TestWithParam<Rules> {
 protected:
  Rules rules() const { return GetParam(); }
  // Each call builds a new object, so a reference to one of its members must not be kept beyond
  // the full expression.
  Conventions conventions() const { return Of(GetParam()); }
  char D() const { return conventions().path_delimiter; }
  // A path of the system under test.
  std::string Native(std::string_view windows, std::string_view linux_path) const {
    // Picks one of two complete spellings and converts nothing, so both texts must be written out
    // in full.
    return std::string(rules() == Rules::kWindows ? windows : linux_path);
  }
};

TEST_P(ConventionsTest, TheHelpNamesTheSystemsSwitchesAndItsStandAloneRule) {
  const std::string common_head =
      "Usage: holiday [switch [window]]\n"
      "A slideshow screen saver; its pictures, music and settings travel with it.\n"
      "\n"
      "  (none)        open the settings dialog\n"
      "  /c            open the settings dialog (also /c:<anything>)\n"
      "  /s            run the show full screen (any other letter does the same)\n";
  // The text is compared whole, line breaks and column spacing included, so any change to the
  // help's wording has to be made here too.
  const PerSystem<std::string> help = {
      common_head +
          "  /p <window>   draw the preview inside the given window\n"
          "  /a <window>   change the screen-saver password for the given window\n"
          "  --help        print this help\n"
          "  --version     print the program's version\n"
          "\n"
          "Switches may start with '/' or '-' and ignore case.\n"
          "One full-screen show runs at a time: a second one ends at once. Previews run\n"
          "side by side.\n"
          "A saver that carries its content and is named *.exe runs the show whatever\n"
          "the switch.\n"
          "A saver without content reads its settings from holiday.002 beside it.\n",
      // Linux has no screen-saver password: no /a.
      common_head +
          "  /p <window>   draw the preview inside the given X window (decimal or 0x hex)\n"
          "  --help        print this help\n"
          "  --version     print the program's version\n"
          "  -c, --configure\n"
          "                open the settings dialog, also in a saver that runs stand-alone\n"
          "  -window-id <id>, --window-id <id>\n"
          "                run the show inside the X window <id> (decimal or 0x hex), as a\n"
          "                screen-saver daemon asks; input and locking stay the daemon's\n"
          "  -root, --root run the show in the window named by XSCREENSAVER_WINDOW, or on\n"
          "                the root window\n"
          "\n"
          "Switches may start with '/' or '-' and ignore case.\n"
          "One full-screen show runs at a time: a second one ends at once. Copies in\n"
          "daemons' windows and previews run side by side.\n"
          "A saver that carries its content and is not named *.scr runs the show\n"
          "whatever the switch but -c or --configure.\n"
          "A saver without content reads its settings from holiday.002 beside it.\n"};
  EXPECT_EQ(SaverUsage("holiday", conventions()), help.For(rules()));
  // The settings file is named after the saver without its extension.
  EXPECT_NE(SaverUsage("Holiday.scr", conventions()).find(" Holiday.002 beside it."),
            std::string::npos);
}

// A Windows program file carries its kind in its extension; a Linux one has none of its
// own, so there every packaged saver not named as a screen saver is a slideshow.
TEST_P(ConventionsTest, APackagedProgramRunsStandAloneByItsName) {
  struct NameCase {
    const char* file_name;
    PerSystem<bool> stand_alone;
  };
  // The extension is compared without regard to case. "Show" and "Show.bin" are where the systems
  // part: Windows asks for .exe, while Linux accepts whatever is not .scr.
  const NameCase cases[] = {
      {"Show.exe", {true, true}},   {"Show.EXE", {true, true}}, {"Show.scr", {false, false}},
      {"Show.SCR", {false, false}}, {"Show", {false, true}},    {"Show.bin", {false, true}},
  };
  const std::string root = FreshFolder("standalone");
  platform::Platform platform = platform::headless::CreateHeadlessPlatform(conventions());
  ZipWriter zip;
  ASSERT_TRUE(zip.Add("set1", "[Pictures]\na.jpg=1\n"));
  // The packaged file in order: some program bytes, the marker, the name of the settings entry
  // closed by "**", then the archive. That name repeats the one given to zip.Add, so the two must
  // be changed together.
  const std::string package =
      "MZ a program" + std::string(kPackageMarker) + "set1**" + zip.Finish();
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string program = root + c.file_name;
    // The same bytes are written under each name, so a difference in the result can come only from
    // the name.
    ASSERT_TRUE(files::WriteFileAtomic(program, package));
    // A new context for each case, so that flags set by the previous file cannot carry over.
    SaverContext context(platform);
    context.arguments = {program};
    // The build system's own folder, so that the unpacking works whatever the rules.
    context.paths.PackageFolder = root;
    FindAndUnpackPackage(context);
    // Checked first and fatally: without a found package, a false StandAloneShow would match the
    // "false" rows for the wrong reason.
    ASSERT_TRUE(context.run.PackageFound);
    EXPECT_EQ(context.run.StandAloneShow, c.stand_alone.For(rules()));
  }
  fs::remove_all(files::U8Path(root));
}

// A stand-alone slideshow runs the show whatever the switch; on Linux the settings still
// open when asked to configure.
TEST_P(ConventionsTest, AStandAloneSaverShowsUnlessTheRuleLeavesTheSettings) {
  struct DispatchCase {
    RunModes mode;
    PerSystem<bool> shows;
  };
  for (const DispatchCase& c :
       {DispatchCase{RunModes::kShow, {true, true}}, DispatchCase{RunModes::kDialog, {true, true}},
        DispatchCase{RunModes::kConfigure, {true, false}},
        DispatchCase{RunModes::kPreview, {true, true}}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    RunState run;
    run.RunMode = c.mode;
    run.StandAloneShow = true;
    EXPECT_EQ(RunsStandAlone(run, conventions()), c.shows.For(rules()));
    // The counter-check: with the flag off, none of these modes may count as stand-alone under
    // either rule set.
    run.StandAloneShow = false;
    EXPECT_FALSE(RunsStandAlone(run, conventions()));
  }
}

TEST_P(ConventionsTest, PathTextFollowsTheSystemsDelimiters) {
  struct PathCase {
    const char* path;
    PerSystem<const char*> dir, name, ext;
  };
  // On Windows the backslash, the slash and the colon all end a folder; on Linux only the slash
  // does. So "D:x.jpg" splits into "D:" and "x.jpg" on Windows but is one plain name on Linux. In
  // "a.dir\name" the dot belongs to the folder on Windows, giving no extension, while Linux sees a
  // single name whose extension is ".dir\name".
  const PathCase cases[] = {
      {"C:\\Pics\\sun.jpg", {"C:\\Pics\\", ""}, {"sun.jpg", "C:\\Pics\\sun.jpg"}, {".jpg", ".jpg"}},
      {"D:x.jpg", {"D:", ""}, {"x.jpg", "D:x.jpg"}, {".jpg", ".jpg"}},
      {"/home/u/a.b/pic", {"/home/u/a.b/", "/home/u/a.b/"}, {"pic", "pic"}, {"", ""}},
      {"mixed/dir\\x.y.png",
       {"mixed/dir\\", "mixed/"},
       {"x.y.png", "dir\\x.y.png"},
       {".png", ".png"}},
      {"a.dir\\name", {"a.dir\\", ""}, {"name", "a.dir\\name"}, {"", ".dir\\name"}},
      {"plain", {"", ""}, {"plain", "plain"}, {"", ""}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    // The folder keeps its final delimiter, so in each row folder and name joined give back the
    // original path.
    EXPECT_EQ(paths::ExtractFileDir(c.path, D()), c.dir.For(rules()));
    EXPECT_EQ(paths::ExtractFileName(c.path, D()), c.name.For(rules()));
    EXPECT_EQ(paths::ExtractFileExt(c.path, D()), c.ext.For(rules()));
  }
  EXPECT_EQ(paths::IncludeTrailingDelimiter("folder", D()), Native("folder\\", "folder/"));
  // A slash already counts as a delimiter under Windows rules too, so no backslash is added after
  // it.
  EXPECT_EQ(paths::IncludeTrailingDelimiter("folder/", D()), "folder/");
  // A colon is not enough here, although it separates folder from name above: "C:" still gains a
  // delimiter.
  EXPECT_EQ(paths::IncludeTrailingDelimiter("C:", D()), Native("C:\\", "C:/"));
  // An empty folder turns into the bare delimiter, which means the root; a caller for whom empty
  // means "none" has to test for that beforehand.
  EXPECT_EQ(paths::IncludeTrailingDelimiter("", D()), Native("\\", "/"));
  // A media entry's name is cut at any delimiter, whatever the system.
  EXPECT_EQ(paths::EntryFileName("C:\\Pics/a:b.jpg"), "b.jpg");
}

TEST_P(ConventionsTest, TheSaversNameIsItsFileNameCutBeforeItsExtension) {
  HeadlessSystem system;
  struct NameCase {
    const char* path;
    PerSystem<const char*> name;
  };
  // The cut is at the first dot of the file name, not the last: "My.scr.saver.scr" gives "My".
  // Under Linux rules "C:\x\My.scr.saver.scr" has no folder part at all, so the same cut leaves
  // "C:\x\My".
  const NameCase cases[] = {
      {"C:\\x\\My.scr.saver.scr", {"My", "C:\\x\\My"}},
      {"C:\\x\\NoExtension", {"NoExtension", "C:\\x\\NoExtension"}},
      {"/x/My.scr.saver.scr", {"My", "My"}},
      {"/x/holiday", {"holiday", "holiday"}},
      // A dot in a folder is no extension.
      {"/x.y/holiday", {"holiday", "holiday"}},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(SaverNameOf(c.path, system, conventions()), c.name.For(rules())) << c.path;
}

TEST_P(ConventionsTest, TheRunsPathsEndWithTheSystemsDelimiter) {
  const std::string temp = FreshFolder("paths");
  platform::Platform platform = platform::headless::CreateHeadlessPlatform(conventions());
  auto& system = static_cast<HeadlessSystem&>(*platform.system);
  // A real folder, unlike the other paths in this test, which are only compared as text.
  system.set_temp_folder(temp);
  // This folder and the install folder below are given without a final delimiter, so the
  // expectations further down show that it gets added.
  system.set_system_folder(Native("C:\\Windows\\System32", "/run/velora/system"));
  static_cast<MemoryUserStore&>(*platform.user_store)
      .OpenKey("\\Software\\Quenmark\\VelorPro", true)
      ->WriteString("", Native("P:\\Velor", "/opt/velor"));

  SaverContext context(platform);
  context.arguments = {Native("C:\\Savers\\Holiday.scr", "/savers/Holiday.scr")};
  PreparePackageFolder(context);
  SetupSaverPaths(context);
  const SaverPaths& p = context.paths;
  // The temp folder ends in the build system's separator and the rest follows the tested rules, so
  // the expected path may mix both kinds.
  EXPECT_EQ(p.PackageFolder, temp + Native("Velora\\1\\", "Velora/1/"));
  EXPECT_EQ(p.SystemFolder, Native("C:\\Windows\\System32\\", "/run/velora/system/"));
  EXPECT_EQ(p.ProgramFolder, Native("C:\\Savers\\", "/savers/"));
  EXPECT_EQ(p.SaverName, "Holiday");
  EXPECT_EQ(p.SettingsFile, Native("C:\\Savers\\Holiday.002", "/savers/Holiday.002"));
  EXPECT_EQ(p.InstallFolder, Native("P:\\Velor\\", "/opt/velor/"));
  EXPECT_EQ(context.settings.ScrambledPictureTemp,
            p.PackageFolder + Native("tmp\\tempimagefile", "tmp/tempimagefile"));
  // Nothing in this test sets a background path, so the value checked is the default derived from
  // the install folder passed in.
  ReadSaverSettings(context.store, p.InstallFolder, D(), context.settings);
  EXPECT_EQ(context.settings.Back_Image_Path,
            Native("P:\\Velor\\background\\", "/opt/velor/background/"));
  fs::remove_all(files::U8Path(temp));
}

TEST_P(ConventionsTest, TheAuthoringProgramLiesInTheSystemsProgramsFolder) {
  EXPECT_EQ(DefaultInstallFolder(conventions(), true),
            Native("C:\\Program Files\\velora\\Screensaver Pro\\", "/opt/velora/Screensaver Pro/"));
  EXPECT_EQ(DefaultInstallFolder(conventions(), false),
            Native("C:\\Program Files\\velora\\Screensaver\\", "/opt/velora/Screensaver/"));
  // Without a user-store key, the standard folder (the professional one does not exist on
  // a test machine, and is not looked for under the headless programs folder).
  MemoryUserStore store;
  EXPECT_EQ(LookupInstallFolder(store, conventions(), "Holiday"),
            DefaultInstallFolder(conventions(), false));
  // A stored folder takes precedence over the default, and it gets its final delimiter even after
  // a colon: "Q:" becomes "Q:\" or "Q:/".
  store.OpenKey("\\Software\\Quenmark\\Holiday", true)->WriteString("", "Q:");
  EXPECT_EQ(LookupInstallFolder(store, conventions(), "Holiday"), Native("Q:\\", "Q:/"));
}

// Entries without a package: an absolute one is taken as it is, a relative one looked for
// in the program's sample folder (and then the other folders, where none of these is).
TEST_P(ConventionsTest, MediaEntriesAreAbsoluteByTheSystemsRules) {
  const std::string home = FreshFolder("home");
  // Set under both rule sets, so the Windows run also proves that "~/" stays plain text there even
  // when a home folder is known.
  const ScopedVariable home_variable("HOME", home.c_str());
  platform::Platform platform = platform::headless::CreateHeadlessPlatform(conventions());
  SaverContext context(platform);
  // Folders that should not exist, so that each lookup fails and the entry is left at its fallback
  // path, which can then be compared.
  context.paths.ProgramFolder = Native("C:\\nowhere\\", "/nowhere/");
  context.paths.InstallFolder = Native("C:\\nowhere\\install\\", "/nowhere/install/");
  const std::string sample = context.paths.ProgramFolder + "sample" + D();
  struct EntryCase {
    const char* entry;
    PerSystem<std::string> resolved;
  };
  // Linux rules are expected to put the home folder and the rest together with a slash; a home
  // that already ends in one gains no second.
  const std::string home_slash = paths::IncludeTrailingDelimiter(home, '/');
  // "/gone/a.jpg" counts as relative on Windows and therefore lands under the sample folder, slash
  // included. A drive path is left alone under both rule sets. The tilde means the home folder
  // only at the very start of an entry, as "gone/~/a.jpg" shows.
  const EntryCase cases[] = {
      {"X:\\gone\\a.jpg", {"X:\\gone\\a.jpg", "X:\\gone\\a.jpg"}},
      {"beach.jpg", {sample + "beach.jpg", sample + "beach.jpg"}},
      {"/gone/a.jpg", {sample + "/gone/a.jpg", "/gone/a.jpg"}},
      {"~/gone/a.jpg", {sample + "~/gone/a.jpg", home_slash + "gone/a.jpg"}},
      {"gone/~/a.jpg", {sample + "gone/~/a.jpg", sample + "gone/~/a.jpg"}},
  };
  for (const EntryCase& c : cases) {
    std::string entry = c.entry;
    // The entry is rewritten in place even when the call returns false: "beach.jpg" comes back as
    // the path in the sample folder although no such file was found.
    EXPECT_FALSE(ResolveMediaPath(context, entry)) << c.entry;
    EXPECT_EQ(entry, c.resolved.For(rules())) << c.entry;
  }
  // A picture in the home folder is found there where "~/" names it.
  ASSERT_TRUE(files::ForceDirectories(home + "pics"));
  ASSERT_TRUE(files::WriteFileAtomic(
      home + "pics" + static_cast<char>(fs::path::preferred_separator) + "x.jpg", "x"));
  std::string entry = "~/pics/x.jpg";
  // Under Windows rules the tilde is not expanded, so the file just created is not found and the
  // call must return false.
  EXPECT_EQ(ResolveMediaPath(context, entry), rules() == Rules::kLinux);
  fs::remove_all(files::U8Path(home));
}

// A settings file written from scratch ends its lines as the system does; one that was
// read keeps its own.
TEST_P(ConventionsTest, ANewSettingsFileEndsItsLinesAsTheSystemDoes) {
  const std::string root = FreshFolder("settings");
  platform::Platform platform = platform::headless::CreateHeadlessPlatform(conventions());
  {
    SaverContext context(platform);
    // Loading fails as there is no file yet, but the store still remembers the path: Save below
    // takes no argument and writes to it.
    EXPECT_FALSE(context.store.LoadFile(root + "Holiday.002"));
    context.store.WriteInteger("Set", "ImageInterval", 7);
    ASSERT_TRUE(context.store.Save());
    // The expected text ends with an empty line, which the store writes after a section.
    EXPECT_EQ(files::ReadWholeFile(root + "Holiday.002"),
              Native("[Set]\r\nImageInterval=7\r\n\r\n", "[Set]\nImageInterval=7\n\n"));
  }
  // Each ending is tried under both rule sets, so a file with bare line feeds must keep them under
  // Windows rules and one with carriage returns must keep those under Linux rules.
  for (const std::string ending : {"\n", "\r\n"}) {
    SaverContext context(platform);
    context.store.LoadBytes("[Set]" + ending + "ImageInterval=5" + ending);
    context.store.WriteInteger("Set", "ImageInterval", 6);
    // The input had no empty line after its section, yet the output has one, hence the ending
    // twice; it too uses the ending that was read.
    EXPECT_EQ(context.store.SaveBytes(), "[Set]" + ending + "ImageInterval=6" + ending + ending);
  }
  fs::remove_all(files::U8Path(root));
}

TEST_P(ConventionsTest, TheDecoderLibraryHasTheSystemsSharedLibraryName) {
  const std::string name = Native("mpegdll.dll", "mpegdll.so");
  EXPECT_EQ(music::DecoderLibraryName(conventions()), name);
  EXPECT_EQ(music::DecoderLibraryPath("", conventions()), name);
  // Unlike IncludeTrailingDelimiter, this adds nothing after a colon, and it does so under both
  // rule sets.
  EXPECT_EQ(music::DecoderLibraryPath("D:", conventions()), "D:" + name);
  // Either slash at the end is accepted whatever the rules; only a folder that ends in no
  // delimiter, such as "lib" below, gets the system's own.
  EXPECT_EQ(music::DecoderLibraryPath("lib\\", conventions()), "lib\\" + name);
  EXPECT_EQ(music::DecoderLibraryPath("lib/", conventions()), "lib/" + name);
  EXPECT_EQ(music::DecoderLibraryPath("lib", conventions()), Native("lib\\", "lib/") + name);
}

// Where the authoring tool looks for a media entry of the settings it packs.
TEST_P(ConventionsTest, TheToolReadsMediaEntriesAsTheSystemWritesPaths) {
  const std::string home = Native("C:\\Users\\u", "/home/u");
  const ScopedVariable home_variable("HOME", home.c_str());
  const std::string dir = Native("C:\\made\\", "/made/");
  struct SourceCase {
    const char* written;
    PerSystem<std::string> path;
  };
  // "**" in an entry is read as "=", which could not stand in the key of a settings line such as
  // "a.jpg=1". Under Linux rules backslashes become slashes and the result is judged as a Linux
  // path: "\\server\share\a.jpg" turns into "//server/share/a.jpg" and is absolute, while
  // "C:\pics\a.jpg" turns into "C:/pics/a.jpg", which is relative and goes under the made folder.
  const SourceCase cases[] = {
      {"a**b.jpg", {dir + "a=b.jpg", dir + "a=b.jpg"}},
      {"sub\\a.jpg", {dir + "sub\\a.jpg", dir + "sub/a.jpg"}},
      {"sub/a.jpg", {dir + "sub/a.jpg", dir + "sub/a.jpg"}},
      {"C:\\pics\\a.jpg", {"C:\\pics\\a.jpg", dir + "C:/pics/a.jpg"}},
      {"\\\\server\\share\\a.jpg", {"\\\\server\\share\\a.jpg", "//server/share/a.jpg"}},
      {"/abs/a.jpg", {dir + "/abs/a.jpg", "/abs/a.jpg"}},
      {"~/pics/a.jpg", {dir + "~/pics/a.jpg", "/home/u/pics/a.jpg"}},
  };
  for (const SourceCase& c : cases) {
    // None of these files is created: the expected path follows from the text of the entry, the
    // folder, HOME and the conventions.
    EXPECT_EQ(tools::WrittenSourcePath(c.written, dir, conventions()), c.path.For(rules()))
        << c.written;
  }
}

// Each test of the suite runs twice, and the rule set alone is a sufficient suffix since it is the
// only parameter.
INSTANTIATE_TEST_SUITE_P(Both, ConventionsTest, ::testing::Values(Rules::kWindows, Rules::kLinux),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace velora::host
