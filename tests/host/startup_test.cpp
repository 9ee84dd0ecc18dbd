// Tests of start-up: the command line, the saver's name and the data it loads.
#include "host/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/files.h"
#include "common/paths.h"
#include "host/package.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"

namespace velora::host {
namespace {

using platform::headless::HeadlessSystem;
using platform::headless::MemoryUserStore;

// The build system's delimiter, which the headless platform's conventions follow. The
// rules that differ between the systems are checked under both in conventions_test.
constexpr char D = static_cast<char>(std::filesystem::path::preferred_separator);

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

TEST(SaverNameTest, ShortNamesAreTakenFromTheShell) {
  HeadlessSystem system;
  const platform::Conventions rules = platform::headless::BuildConventions();
  const std::string dir = std::string("W") + D + "WINDOWS" + D;
  system.set_long_name(dir + "HOLIDA~1.SCR", dir + "Holiday Pictures.scr");
  EXPECT_EQ(SaverNameOf(dir + "HOLIDA~1.SCR", system, rules), "Holiday Pictures");
  // A short name the shell cannot expand stays as it is.
  EXPECT_EQ(SaverNameOf(dir + "OTHER~1.SCR", system, rules), "OTHER~1");
}

// A saver in a temporary folder on the headless platform.
class SaverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = files::PathToU8(std::filesystem::temp_directory_path() /
                            ("velora-startup-" + std::to_string(std::random_device{}()))) +
            D;
    std::filesystem::create_directories(files::U8Path(root_ + "prog"));
    std::filesystem::create_directories(files::U8Path(root_ + "tmp"));
    platform_ = platform::headless::CreateHeadlessPlatform();
    system().set_temp_folder(root_ + "tmp" + D);
    platform_.conventions.programs_folder = root_;
    program_ = root_ + "prog" + D + "Holiday.scr";
    files::WriteFileAtomic(program_, "a program without a package");
  }
  void TearDown() override { std::filesystem::remove_all(files::U8Path(root_)); }

  // The authoring program's fixed folders below the programs folder.
  std::string ProFolder() const { return root_ + "velora" + D + "Screensaver Pro" + D; }
  std::string StandardFolder() const { return root_ + "velora" + D + "Screensaver" + D; }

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
  context.arguments = system().Arguments();
  LoadSaverData(context);
  EXPECT_EQ(context.paths.ProgramFolder, root_ + "prog" + D);
  EXPECT_EQ(context.paths.SaverName, "Holiday");
  EXPECT_EQ(context.paths.SettingsFile, root_ + "prog" + D + "Holiday.002");
  // Without a package folder (PreparePackageFolder did not run) there is no place for it.
  EXPECT_EQ(context.settings.ScrambledPictureTemp, "");
  EXPECT_EQ(context.settings.ImageInterval, 7);
  EXPECT_EQ(context.settings.PictureList, (StringList{"a.jpg", "c.jpg"}));
  // Neither registry key exists and the professional folder is missing.
  EXPECT_EQ(context.paths.InstallFolder, StandardFolder());
}

TEST_F(SaverFixture, InstallFolderLookupOrder) {
  Args({});
  const auto install = [&] {
    SaverContext context(platform_);
    context.arguments = system().Arguments();
    SetupSaverPaths(context);
    return context.paths.InstallFolder;
  };
  EXPECT_EQ(install(), StandardFolder());
  std::filesystem::create_directories(files::U8Path(ProFolder()));
  EXPECT_EQ(install(), ProFolder());  // the professional folder exists

  store()
      .OpenKey("\\Software\\Quenmark\\VelorPro", true)
      ->WriteString("", "P:" + std::string(1, D) + "velor");
  EXPECT_EQ(install(), "P:" + std::string(1, D) + "velor" + D);

  // The saver's own key wins, even when its default value is empty (then the fixed
  // folders apply, not the VelorPro key).
  auto own = store().OpenKey("\\Software\\Quenmark\\Holiday", true);
  EXPECT_EQ(install(), ProFolder());
  own->WriteString("", "Q:");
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

// The runs' folders under the temporary folder, and the one of the headless process (1).
std::string RunsFolder(const std::string& root) {
  return root + "tmp" + D + "Velora" + D;
}

TEST_F(SaverFixture, ASecondFullScreenShowEndsAtOnceAndLeavesTheFirstOnesFolderAlone) {
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  const auto held = system().AcquireInstanceLock(kInstanceLockName);
  ASSERT_NE(held, nullptr);
  // The running show's folder, held by its run lock.
  const auto running = system().AcquireInstanceLock(std::string(kRunLockPrefix) + "77");
  const std::string in_use = RunsFolder(root_) + "77" + D + "in-use.jpg";
  std::filesystem::create_directories(files::U8Path(RunsFolder(root_) + "77"));
  files::WriteFileAtomic(in_use, "the running copy's picture");
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) { opened = true; };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(files::FileExists(in_use));
  EXPECT_FALSE(std::filesystem::exists(files::U8Path(RunsFolder(root_) + "1")));
  EXPECT_TRUE(system().foreground_handbacks().empty());
}

// Copies inside a daemon's window (one per monitor) and previews run while a full-screen
// show runs, and beside each other, each with a package folder of its own.
struct BesideCase {
  const char* name;
  std::vector<std::string> args;
  const char* window;
  bool daemon_switch;  // needs the system's daemon switches
};

class BesideTest : public SaverFixture, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(BesideTest, RunsWhileAFullScreenShowRunsAndBesideAnotherCopy) {
  if (GetParam().daemon_switch && platform_.conventions.daemon_window_switches.empty())
    GTEST_SKIP() << "this system's screen-saver daemons have no switches";
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args(GetParam().args);
  const auto held = system().AcquireInstanceLock(kInstanceLockName);
  ASSERT_NE(held, nullptr);
  std::vector<std::string> opened;
  std::vector<std::string> folders;
  ModeWindows windows;
  const auto window = [&](const char* what) {
    return [&, what](SaverContext& c) {
      opened.push_back(what);
      folders.push_back(c.paths.PackageFolder);
      EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
      // The second copy starts while the first one runs.
      if (opened.size() == 1) {
        system().set_process_id(2);
        EXPECT_EQ(RunSaver(platform_, windows), 0);
        // The second one's end leaves the first one's folder.
        EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
      }
    };
  };
  windows.show = window("show");
  windows.live_preview = window("live");
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{GetParam().window, GetParam().window}));
  EXPECT_EQ(folders,
            (std::vector<std::string>{RunsFolder(root_) + "1" + D, RunsFolder(root_) + "2" + D}));
  EXPECT_FALSE(std::filesystem::exists(files::U8Path(RunsFolder(root_) + "1")));
  EXPECT_FALSE(std::filesystem::exists(files::U8Path(RunsFolder(root_) + "2")));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BesideTest,
    ::testing::Values(BesideCase{"window_id", {"-window-id", "0x400001"}, "show", true},
                      BesideCase{"root", {"-root"}, "show", true},
                      BesideCase{"preview", {"/p", "99"}, "live", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The show's own switch and the stand-alone show keep to one copy at a time, and so does
// nothing else.
TEST(FullScreenShowTest, IsTheShowSwitchOutsideADaemonsWindowOrTheStandAloneShow) {
  const platform::Conventions rules = platform::headless::BuildConventions();
  struct Case {
    RunModes mode;
    bool daemon;
    bool stand_alone;
    bool full_screen;
  };
  for (const Case& c :
       {Case{RunModes::kShow, false, false, true}, Case{RunModes::kShow, true, false, false},
        Case{RunModes::kPreview, false, false, false}, Case{RunModes::kDialog, false, false, false},
        Case{RunModes::kConfigure, false, false, false},
        Case{RunModes::kPasswordChange, false, false, false},
        Case{RunModes::kPreview, false, true, true}, Case{RunModes::kDialog, false, true, true}}) {
    RunState run;
    run.RunMode = c.mode;
    run.DaemonMode = c.daemon;
    run.StandAloneShow = c.stand_alone;
    EXPECT_EQ(RunsFullScreenShow(run, rules), c.full_screen)
        << static_cast<int>(c.mode) << " daemon " << c.daemon << " stand-alone " << c.stand_alone;
  }
}

TEST_F(SaverFixture, TheRunRemovesItsPackageFolderAtItsEnd) {
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext& c) {
    opened = true;
    EXPECT_EQ(c.paths.PackageFolder, RunsFolder(root_) + "1" + D);
    EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
    EXPECT_EQ(c.settings.ScrambledPictureTemp, c.paths.PackageFolder + "tmp" + D + "tempimagefile");
    files::WriteFileAtomic(c.paths.PackageFolder + "left.jpg", "x");
    files::WriteFileAtomic(c.paths.PackageFolder + "tmp" + D + "left.txt", "x");
  };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(std::filesystem::exists(files::U8Path(RunsFolder(root_) + "1")));
  // The locks were released with the run.
  EXPECT_NE(system().AcquireInstanceLock(kInstanceLockName), nullptr);
  EXPECT_NE(system().AcquireInstanceLock(std::string(kRunLockPrefix) + "1"), nullptr);
}

// Earlier runs that were ended from outside left their pieces: a start removes their
// folders and empties its own (a dead run of the same process id), before it unpacks
// anything; a live copy's folder stays.
TEST_F(SaverFixture, TheRunRemovesWhatDeadRunsLeftBeforeItStarts) {
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  const std::string runs = RunsFolder(root_);
  for (const char* name : {"1", "300", "301"}) {
    std::filesystem::create_directories(files::U8Path(runs + name + D + "tmp"));
    files::WriteFileAtomic(runs + name + D + "stale.jpg", "x");
    files::WriteFileAtomic(runs + name + D + "tmp" + D + "stale.txt", "x");
  }
  const auto live = system().AcquireInstanceLock(std::string(kRunLockPrefix) + "301");
  bool clean = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) {
    clean = !files::FileExists(runs + "1" + D + "stale.jpg") &&
            !files::FileExists(runs + "1" + D + "tmp" + D + "stale.txt") &&
            !std::filesystem::exists(files::U8Path(runs + "300"));
  };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(clean);
  EXPECT_TRUE(files::FileExists(runs + "301" + D + "tmp" + D + "stale.txt"));
}

// Copies started in the same millisecond (the virtual clock stands still here) show their
// own sequences: the shuffle of ImageSequence 2 differs between two process ids, and is the
// same again for the same one.
TEST_F(SaverFixture, CopiesOfOtherProcessesShuffleTheirOwnWay) {
  std::string settings = "[Set]\nImageSequence=2\n[Pictures]\n";
  for (char c = 'a'; c <= 'p'; ++c) settings += std::string(1, c) + ".jpg=1\n";
  WriteSettings(settings);
  Args({"-window-id", "0x400001"});
  const auto shuffled = [&](std::uint32_t process_id) {
    system().set_process_id(process_id);
    StringList order;
    ModeWindows windows;
    windows.show = [&](SaverContext& c) { order = c.settings.PictureList; };
    windows.live_preview = windows.show;
    windows.settings_dialog = windows.show;
    EXPECT_EQ(RunSaver(platform_, windows), 0);
    return order;
  };
  const StringList first = shuffled(4100);
  ASSERT_EQ(first.size(), 16u);
  EXPECT_NE(shuffled(4101), first);
  EXPECT_EQ(shuffled(4100), first);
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
