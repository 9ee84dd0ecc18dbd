// Tests of start-up: the command line, the saver's name and the data it loads.
#include "host/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/files.h"
#include "common/paths.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"

namespace velora::host {
namespace {

using platform::headless::HeadlessSystem;
using platform::headless::MemoryUserStore;

// Expected paths are put together with this delimiter, so the same checks hold on Windows and
// elsewhere.
constexpr char D = paths::kPathDelim;

// A negative number names a window on Windows (handles are signed there); X window ids
// are never negative.
#ifdef _WIN32
constexpr platform::WindowHandle kNegativeHandle = -77;
#else
// Here "-77" is refused as a window id, so the "/P" case expects handle 0 while the run mode stays
// 4.
constexpr platform::WindowHandle kNegativeHandle = 0;
#endif

// One command line and what parsing must leave in RunState. The mode is a plain number, which pins
// the values themselves and not just the names of the constants.
struct CommandCase {
  std::vector<std::string> args;  // after the program file
  std::int32_t mode;
  platform::WindowHandle parent;
  bool records_foreground;
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, SelectsTheRunMode) {
  HeadlessSystem system;
  // 555 is a recognisable value: finding it in PreviousForeground proves that the parser asked the
  // system, while 0 means that it recorded nothing.
  system.set_foreground(555);
  std::vector<std::string> args = {"C:\\Savers\\Holiday.scr"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  RunState run;
  ParseCommandLine(args, system, run);
  EXPECT_EQ(run.RunMode, GetParam().mode);
  EXPECT_EQ(run.ParentWindow, GetParam().parent);
  EXPECT_EQ(run.PreviousForeground, GetParam().records_foreground ? 555 : 0);
}

// The second character picks the mode whatever the first one is, so "xs" acts like "/s", and an
// unknown letter such as in "/x" runs the show. "/p" and "/a" need a separate second argument:
// without it, as in "/p:1234", the mode falls back to 1. If it is there but is no number, the mode
// stays and the parent is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandCase{{}, 1, 0, false}, CommandCase{{"/s"}, 3, 0, true},
                      CommandCase{{"/S"}, 3, 0, true}, CommandCase{{"-s"}, 3, 0, true},
                      CommandCase{{"/x"}, 3, 0, true}, CommandCase{{"xs"}, 3, 0, true},
                      CommandCase{{"/c"}, 2, 0, true}, CommandCase{{"/c:1234"}, 2, 0, true},
                      CommandCase{{"/p", "1234"}, 4, 1234, false},
                      CommandCase{{"/P", "-77"}, 4, kNegativeHandle, false},
                      CommandCase{{"/p"}, 1, 0, false}, CommandCase{{"/p:1234"}, 1, 0, false},
                      CommandCase{{"/p", "abc"}, 4, 0, false},
                      CommandCase{{"/a", "1234"}, 5, 1234, false}, CommandCase{{"/a"}, 1, 0, false},
                      CommandCase{{"/a", "abc"}, 5, 0, false},
                      // A switch of one character: no usable switch.
                      CommandCase{{"/"}, 1, 0, false}, CommandCase{{"s"}, 1, 0, false},
                      CommandCase{{""}, 1, 0, false}));

#ifndef _WIN32
TEST(CommandLineTest, LongConfigureSwitchOpensTheSettingsOnLinux) {
  HeadlessSystem system;
  system.set_foreground(555);
  for (const char* sw : {"--configure", "--CONFIGURE", "-c"}) {
    // A fresh state for each switch, so a mode left by the previous pass cannot make this one
    // succeed.
    RunState run;
    ParseCommandLine({"/savers/holiday", sw}, system, run);
    EXPECT_EQ(run.RunMode, kModeConfigure) << sw;
    EXPECT_EQ(run.PreviousForeground, 555) << sw;
  }
  // Ties the usage text to the parser: the long switch tested above has to be named there too.
  EXPECT_NE(SaverUsage("holiday").find("--configure"), std::string::npos);
}

struct WindowIdCase {
  const char* text;
  platform::WindowHandle id;  // 0: refused
};

class WindowIdTest : public ::testing::TestWithParam<WindowIdCase> {};

TEST_P(WindowIdTest, TakesDecimalOrHexadecimal) {
  // value_or(0) folds a refusal into 0, which is how the table writes it.
  EXPECT_EQ(ParseWindowId(GetParam().text).value_or(0), GetParam().id) << GetParam().text;
}

// Ids are limited to 32 bits: 4294967295 (0xffffffff) is taken and 4294967296 is refused. The
// whole text must be a number, so "12ab", "0x12g" and " 12" are refused and not cut short. "0X1A"
// is 1 * 16 + 10 = 26.
INSTANTIATE_TEST_SUITE_P(
    Ids, WindowIdTest,
    ::testing::Values(WindowIdCase{"4194305", 4194305}, WindowIdCase{"0x400001", 0x400001},
                      WindowIdCase{"0X1A", 26}, WindowIdCase{"0xffffffff", 0xFFFFFFFFll},
                      WindowIdCase{"4294967295", 0xFFFFFFFFll}, WindowIdCase{"4294967296", 0},
                      WindowIdCase{"0x100000000", 0}, WindowIdCase{"0", 0}, WindowIdCase{"-5", 0},
                      WindowIdCase{"0x", 0}, WindowIdCase{"", 0}, WindowIdCase{"12ab", 0},
                      WindowIdCase{"0x12g", 0}, WindowIdCase{" 12", 0}));

// A daemon's switches together with the environment variable they may be combined with. In these
// cases root is expected only where a root switch was given and no window id could be read.
struct DaemonCase {
  std::vector<std::string> args;
  const char* environment;  // XSCREENSAVER_WINDOW, nullptr: unset
  platform::WindowHandle window;
  bool root;
};

class DaemonSwitchTest : public ::testing::TestWithParam<DaemonCase> {};

// The screen-saver daemons' switches run the show inside their window, recording no
// foreground window to give back.
TEST_P(DaemonSwitchTest, RunsTheShowInTheDaemonsWindow) {
  const DaemonCase& c = GetParam();
  // The variable belongs to the whole process, so each case sets or clears it and does not rely on
  // what the surroundings or an earlier case left.
  if (c.environment) {
    setenv("XSCREENSAVER_WINDOW", c.environment, 1);
  } else {
    unsetenv("XSCREENSAVER_WINDOW");
  }
  HeadlessSystem system;
  system.set_foreground(555);
  std::vector<std::string> args = {"/savers/holiday.scr"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunState run;
  ParseCommandLine(args, system, run);
  // Cleared again right after parsing and before the checks, so later tests do not inherit it.
  unsetenv("XSCREENSAVER_WINDOW");
  EXPECT_EQ(run.RunMode, kModeShow);
  EXPECT_TRUE(run.DaemonMode);
  EXPECT_EQ(run.DaemonWindow, c.window);
  EXPECT_EQ(run.DaemonRoot, c.root);
  // The daemon's window is kept in DaemonWindow alone. ParentWindow stays 0, since it belongs to
  // the "/p" and "/a" switches.
  EXPECT_EQ(run.ParentWindow, 0);
  EXPECT_EQ(run.PreviousForeground, 0);
}

// An id on the command line beats the variable: 0x400001 wins over 0x500001. A root switch takes
// the variable's window when it can be read and otherwise means the root window. A missing or
// unreadable id still selects the show, with window 0 and no root.
INSTANTIATE_TEST_SUITE_P(
    Switches, DaemonSwitchTest,
    ::testing::Values(DaemonCase{{"-window-id", "0x400001"}, nullptr, 0x400001, false},
                      DaemonCase{{"--window-id", "4194305"}, nullptr, 4194305, false},
                      DaemonCase{{"-window-id", "0x400001"}, "0x500001", 0x400001, false},
                      DaemonCase{{"-window-id", "window"}, nullptr, 0, false},
                      DaemonCase{{"-window-id"}, nullptr, 0, false},
                      DaemonCase{{"-root"}, nullptr, 0, true},
                      DaemonCase{{"--root"}, "0x500001", 0x500001, false},
                      DaemonCase{{"-root"}, "not a window", 0, true}));

// Both texts name one window: 0x3a00007 is 58 * 1048576 + 7 = 60817415.
TEST(CommandLineTest, PreviewAreaIsAnXWindowIdInHexadecimalOrDecimal) {
  HeadlessSystem system;
  for (const auto& [text, id] :
       {std::pair<const char*, platform::WindowHandle>{"0x3a00007", 0x3a00007},
        {"60817415", 60817415}}) {
    RunState run;
    ParseCommandLine({"/savers/holiday.scr", "/p", text}, system, run);
    EXPECT_EQ(run.RunMode, kModePreview) << text;
    EXPECT_EQ(run.ParentWindow, id) << text;
    // A preview also draws in a foreign window, but it must not be taken for a daemon's show,
    // which has its own fields.
    EXPECT_FALSE(run.DaemonMode);
  }
  for (const char* sw : {"-window-id", "-root", "/p"})
    EXPECT_NE(SaverUsage("holiday").find(sw), std::string::npos) << sw;
}
#endif

struct KindCase {
  const char* path;
  std::uint8_t kind;
};

class SaverKindTest : public ::testing::TestWithParam<KindCase> {};

// Folder names count as much as the file name, so the same program can get another kind after it
// is moved to another folder.
TEST_P(SaverKindTest, ComesFromTheWholePath) {
  EXPECT_EQ(SaverKindOfPath(GetParam().path), static_cast<SaverMedia>(GetParam().kind))
      << GetParam().path;
}

// Case is ignored, and the order of precedence shows where several words occur: the path with
// "VIDEO", "web" and "FLASH" gives 1, so flash beats both others, and "Video" with "Web" gives 2.
// "web" matches inside "webcam" too, and a path with none of the words gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, SaverKindTest,
                         ::testing::Values(KindCase{"C:\\Savers\\Holiday.scr", 0},
                                           KindCase{"C:\\My Videos\\Holiday.scr", 2},
                                           KindCase{"C:\\Savers\\FlashFun.scr", 1},
                                           KindCase{"C:\\VIDEO\\web\\FLASH.scr", 1},
                                           KindCase{"C:\\Video\\Web.scr", 2},
                                           KindCase{"/home/u/webcam/x", 3},
                                           KindCase{"/opt/savers/holiday", 0}));

TEST(SaverNameTest, CutsTheExtensionAtItsFirstOccurrence) {
  HeadlessSystem system;
  const std::string dir = std::string("W") + D + "WINDOWS" + D;
  // Registers the long form of the short path with the headless system. SaverNameOf has to ask for
  // it before cutting, or the result would be "HOLIDA~1".
  system.set_long_name(dir + "HOLIDA~1.SCR", dir + "Holiday Pictures.scr");
  EXPECT_EQ(SaverNameOf(dir + "HOLIDA~1.SCR", system), "Holiday Pictures");
  // A short name the shell cannot expand stays as it is.
  EXPECT_EQ(SaverNameOf(dir + "OTHER~1.SCR", system), "OTHER~1");
#ifdef _WIN32
  EXPECT_EQ(SaverNameOf("C:\\x\\My.scr.saver.scr", system), "My");
  EXPECT_EQ(SaverNameOf("C:\\x\\NoExtension", system), "NoExtension");
#else
  // The cut is at the first ".scr", so the rest of the name, ".saver.scr", goes with it.
  EXPECT_EQ(SaverNameOf("/x/My.scr.saver.scr", system), "My");
  EXPECT_EQ(SaverNameOf("/x/holiday", system), "holiday");
  EXPECT_EQ(SaverNameOf("/x.y/holiday", system), "holiday");  // a dot in a folder is no extension
#endif
}

// A saver in a temporary folder on the headless platform.
class SaverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root ends in the delimiter, so the tests can append folder and file names directly. The
    // random number keeps parallel runs apart.
    root_ = files::PathToU8(std::filesystem::temp_directory_path() /
                            ("velora-startup-" + std::to_string(std::random_device{}()))) +
            D;
    std::filesystem::create_directories(files::U8Path(root_ + "prog"));
    std::filesystem::create_directories(files::U8Path(root_ + "tmp"));
    platform_.system = std::make_unique<HeadlessSystem>();
    platform_.user_store = std::make_unique<MemoryUserStore>();
    system().set_temp_folder(root_ + "tmp" + D);
    // Only the paths are set here; neither folder is created. A test that wants the professional
    // folder to be found has to create "pro" itself.
    system().set_install_folders(root_ + "pro" + D, root_ + "std" + D);
    program_ = root_ + "prog" + D + "Holiday.scr";
    // The program file exists but carries no package, so tests on this fixture take the path of an
    // unpackaged saver.
    files::WriteFileAtomic(program_, "a program without a package");
  }
  void TearDown() override { std::filesystem::remove_all(files::U8Path(root_)); }

  // The downcasts here and in store() hold because SetUp puts exactly these two types into the
  // platform. A test that swaps in another type must not use these helpers.
  HeadlessSystem& system() { return static_cast<HeadlessSystem&>(*platform_.system); }
  MemoryUserStore& store() { return static_cast<MemoryUserStore&>(*platform_.user_store); }
  // The settings file lies beside the program and shares its base name: Holiday.scr reads
  // Holiday.002. It can be called again within a test to replace the text before the next run.
  void WriteSettings(std::string_view text) {
    files::WriteFileAtomic(root_ + "prog" + D + "Holiday.002", text);
  }
  // Puts the program path in front, because the parser takes the first argument as the program
  // file and looks for the switch after it.
  void Args(std::vector<std::string> rest) {
    rest.insert(rest.begin(), program_);
    system().set_arguments(rest);
  }

  std::string root_;
  std::string program_;
  platform::Platform platform_;
};

TEST_F(SaverFixture, PathsAndSettingsOfAnUnpackagedSaver) {
  WriteSettings("[Set]\nImageInterval=7\n[Pictures]\na.jpg=1\nb.jpg=0\nc.jpg=\n");
  Args({"/s"});
  SaverContext context(platform_);
  // RunSaver is not used here, so the test hands over the arguments itself. It must do so before
  // LoadSaverData, which derives the paths from the program file in them.
  context.arguments = system().Arguments();
  LoadSaverData(context);
  EXPECT_EQ(context.paths.ProgramFolder, root_ + "prog" + D);
  EXPECT_EQ(context.paths.SaverName, "Holiday");
  EXPECT_EQ(context.paths.SettingsFile, root_ + "prog" + D + "Holiday.002");
  // Without a package folder (PreparePackageFolder did not run) there is no place for it.
  EXPECT_EQ(context.settings.ScrambledPictureTemp, "");
  EXPECT_EQ(context.settings.ImageInterval, 7);
  // A picture is left out only when its value is 0: "b.jpg=0" is dropped, while "c.jpg=" with an
  // empty value stays. The order is that of the file.
  EXPECT_EQ(context.settings.PictureList, (StringList{"a.jpg", "c.jpg"}));
  // Neither registry key exists and the professional folder is missing.
  EXPECT_EQ(context.paths.InstallFolder, root_ + "std" + D);
}

TEST_F(SaverFixture, InstallFolderLookupOrder) {
  Args({});
  // Each call builds a new context and sets up the paths again, so it sees the folders and
  // registry keys as they are at that moment. The steps below depend on this, as they add one
  // source after another.
  const auto install = [&] {
    SaverContext context(platform_);
    context.arguments = system().Arguments();
    SetupSaverPaths(context);
    return context.paths.InstallFolder;
  };
  std::filesystem::create_directories(files::U8Path(root_ + "pro"));
  EXPECT_EQ(install(), root_ + "pro" + D);  // the professional folder exists

  // The key's default value comes without a closing delimiter, and the lookup adds it. It also
  // wins over the professional folder, which still exists from the step above.
  store()
      .OpenKey("\\Software\\Quenmark\\VelorPro", true)
      ->WriteString("", "P:" + std::string(1, D) + "velor");
  EXPECT_EQ(install(), "P:" + std::string(1, D) + "velor" + D);

  // The saver's own key wins, even when its default value is empty (then the fixed
  // folders apply, not the VelorPro key).
  auto own = store().OpenKey("\\Software\\Quenmark\\Holiday", true);
  EXPECT_EQ(install(), root_ + "pro" + D);
  own->WriteString("", "Q:");
  // The same open key now has a value, which is used in place of the fixed folders, again with the
  // delimiter added.
  EXPECT_EQ(install(), std::string("Q:") + D);
}

TEST_F(SaverFixture, OverridesApplyOnlyWithAPackage) {
  WriteSettings("[Set]\nImageInterval=7\n");
  // The override key carries the full file name with ".scr", unlike the install folder key
  // "Holiday" in the test above. The value 20 differs from the 7 in the file, so an override that
  // got through would be seen.
  store().OpenKey("\\Software\\Quenmark\\Holiday.scr", true)->WriteDword("ImageInterval", 20);
  Args({"/s"});
  SaverContext context(platform_);
  context.arguments = system().Arguments();
  LoadSaverData(context);
  EXPECT_EQ(context.settings.ImageInterval, 7);
}

struct DispatchCase {
  std::vector<std::string> args;
  const char* window;  // which window opens, "" for none
  bool hands_back_foreground;
};

class DispatchTest : public SaverFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, OpensTheWindowOfTheRunMode) {
  // The static preview is switched on but its picture does not exist, so "/p" has to fall back to
  // the live preview. The one enabled picture lets the show start.
  WriteSettings(
      "[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=missing.jpg\n[Pictures]\na.jpg=1\n");
  Args(GetParam().args);
  system().set_foreground(4242);
  // The callbacks append their names, so a run that opened two windows would give a joined text
  // such as "showdialog" and fail the comparison.
  std::string opened;
  ModeWindows windows;
  windows.show = [&](SaverContext&) {
    opened += "show";
    // Changing the foreground during the show proves that 4242, the window recorded before it, is
    // handed back and not whichever is in front at the end.
    system().set_foreground(1);  // the show takes the foreground
  };
  windows.static_preview = [&](SaverContext&) { opened += "static"; };
  windows.live_preview = [&](SaverContext& c) {
    opened += "live";
    EXPECT_EQ(c.run.ParentWindow, 99);
  };
  windows.settings_dialog = [&](SaverContext&) { opened += "dialog"; };
  windows.password_change = [&](SaverContext&) { opened += "password"; };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_EQ(opened, GetParam().window);
  // Only the show gives the foreground back. The "/c" switch records it too, as the command line
  // cases expect, but no hand-back follows the dialog.
  EXPECT_EQ(system().foreground_handbacks(), GetParam().hands_back_foreground
                                                 ? std::vector<platform::WindowHandle>{4242}
                                                 : std::vector<platform::WindowHandle>{});
}

// No switch and "/c" are different run modes that open the same dialog. "/a abc" selects the
// password mode with parent 0, so nothing opens, and the run still returns 0.
INSTANTIATE_TEST_SUITE_P(Modes, DispatchTest,
                         ::testing::Values(DispatchCase{{}, "dialog", false},
                                           DispatchCase{{"/c"}, "dialog", false},
                                           DispatchCase{{"/s"}, "show", true},
                                           DispatchCase{{"/p", "99"}, "live", false},
                                           DispatchCase{{"/a", "99"}, "password", false},
                                           DispatchCase{{"/a", "abc"}, "", false}));

TEST_F(SaverFixture, StaticPreviewWhenItsPictureResolves) {
  WriteSettings("[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=still.jpg\n");
  // With the picture in place beside the program, the static preview is chosen, unlike in the
  // dispatch cases, where the file is missing.
  files::WriteFileAtomic(root_ + "prog" + D + "still.jpg", "picture");
  Args({"/p", "99"});
  std::string seen;
  ModeWindows windows;
  // The context has to hold the full path by the time the window opens, not the bare "still.jpg"
  // from the settings.
  windows.static_preview = [&](SaverContext& c) { seen = c.settings.Build_StaticImage; };
  RunSaver(platform_, windows);
  // Resolved through the program folder (no package, no sample folder).
  EXPECT_EQ(seen, root_ + "prog" + D + "still.jpg");
}

TEST_F(SaverFixture, ASecondCopyEndsAtOnceAndLeavesThePackageFolderAlone) {
  Args({"/s"});
  // The test plays the running copy by taking the lock under the name the saver uses. It must keep
  // the returned object until the end, since that is what holds the lock during RunSaver.
  const auto held = system().AcquireInstanceLock("quenmarkscreensaverimage");
  ASSERT_NE(held, nullptr);
  const std::string in_use = root_ + "tmp" + D + "Velora" + D + "in-use.jpg";
  std::filesystem::create_directories(files::U8Path(root_ + "tmp" + D + "Velora"));
  files::WriteFileAtomic(in_use, "the running copy's picture");
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) { opened = true; };
  // Finding another copy is a normal end, not a failure, so the result is 0 even though no window
  // opens.
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_FALSE(opened);
  // The folder is shared between copies, so emptying it without the lock would take away pictures
  // that the first copy is showing.
  EXPECT_TRUE(files::FileExists(in_use));
  EXPECT_TRUE(system().foreground_handbacks().empty());
}

TEST_F(SaverFixture, TheRunEmptiesThePackageFolderAtItsEnd) {
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext& c) {
    opened = true;
    // Checked inside the callback, because the package folder is in use only while the window is
    // open and is emptied once the run ends.
    EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
    EXPECT_EQ(c.settings.ScrambledPictureTemp, c.paths.PackageFolder + "tmp" + D + "tempimagefile");
    // One file in the folder and one in its subfolder, to show that the cleaning reaches both
    // levels.
    files::WriteFileAtomic(c.paths.PackageFolder + "left.jpg", "x");
    files::WriteFileAtomic(c.paths.PackageFolder + "tmp" + D + "left.txt", "x");
  };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(opened);
  const std::string folder = root_ + "tmp" + D + "Velora" + D;
  EXPECT_FALSE(files::FileExists(folder + "left.jpg"));
  EXPECT_FALSE(files::FileExists(folder + "tmp" + D + "left.txt"));
  EXPECT_TRUE(files::DirectoryExists(folder + "tmp"));  // the folders stay
  // The lock was released with the run.
  EXPECT_NE(system().AcquireInstanceLock("quenmarkscreensaverimage"), nullptr);
}

// An earlier run that was ended from outside left its pieces: the next run that holds
// the lock empties the folder before it unpacks anything.
TEST_F(SaverFixture, TheRunEmptiesWhatAnEarlierRunLeftBeforeItStarts) {
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  const std::string folder = root_ + "tmp" + D + "Velora" + D;
  std::filesystem::create_directories(files::U8Path(folder + "tmp"));
  files::WriteFileAtomic(folder + "stale.jpg", "x");
  files::WriteFileAtomic(folder + "tmp" + D + "stale.txt", "x");
  // Starts as false, so the test also fails if the show never opens and the check inside it never
  // runs.
  bool clean = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) {
    // Looks while the show is open: after RunSaver returns, the cleaning at the end would have
    // removed the files anyway and the check would prove nothing.
    clean = !files::FileExists(folder + "stale.jpg") &&
            !files::FileExists(folder + "tmp" + D + "stale.txt");
  };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(clean);
}

// A run that cannot show anything ends with 1 and does not open the show; other modes
// go on without pictures.
TEST_F(SaverFixture, FailuresEndTheRunWithOne) {
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) { opened = true; };
  windows.settings_dialog = [&](SaverContext&) { opened = true; };

  // The only listed picture is switched off with 0, which leaves the show with nothing to display.
  WriteSettings("[Set]\nImageInterval=7\n[Pictures]\noff.jpg=0\n");
  Args({"/s"});
  EXPECT_EQ(RunSaver(platform_, windows), 1);
  EXPECT_FALSE(opened);
  Args({"/c"});
  // The same settings file, now in configure mode: a user must still be able to open the dialog to
  // add pictures, so the empty list is no failure here.
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(opened);

  // The show window reports that it could not open.
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  // The window has no return value; it reports through the context's failure text, which RunSaver
  // turns into the result 1. Pictures are available this time, so the 1 comes from the window.
  windows.show = [&](SaverContext& c) { c.failure = "no screen"; };
  EXPECT_EQ(RunSaver(platform_, windows), 1);

  // No temporary folder of ours: nothing is written anywhere, not even relative to the
  // current folder.
  system().set_temp_folder("");
  // Has to be reset, because the dialog run above set it to true.
  opened = false;
  windows.show = [&](SaverContext&) { opened = true; };
  EXPECT_EQ(RunSaver(platform_, windows), 1);
  EXPECT_FALSE(opened);
  // With an empty temporary folder, appending "Velora" would give a relative path, so a folder of
  // that name in the current folder would show that the run went on regardless.
  EXPECT_FALSE(files::DirectoryExists("Velora"));
}

}  // namespace
}  // namespace velora::host
