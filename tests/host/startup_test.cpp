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

// The build system's delimiter, which the headless platform's conventions follow. The
// rules that differ between the systems are checked under both in conventions_test.
constexpr char D = static_cast<char>(std::filesystem::path::preferred_separator);

struct WindowIdCase {
  const char* text;
  platform::WindowHandle id;  // 0: refused
};

class WindowIdTest : public ::testing::TestWithParam<WindowIdCase> {};

TEST_P(WindowIdTest, TakesDecimalOrHexadecimal) {
  EXPECT_EQ(ParseWindowId(GetParam().text).value_or(0), GetParam().id) << GetParam().text;
}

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

TEST_P(SaverKindTest, ComesFromTheWholePath) {
  EXPECT_EQ(SaverKindOfPath(GetParam().path), static_cast<SaverMedia>(GetParam().kind))
      << GetParam().path;
}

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

  HeadlessSystem& system() { return static_cast<HeadlessSystem&>(*platform_.system); }
  MemoryUserStore& store() { return static_cast<MemoryUserStore&>(*platform_.user_store); }
  void WriteSettings(std::string_view text) {
    files::WriteFileAtomic(root_ + "prog" + D + "Holiday.002", text);
  }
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
  WriteSettings(
      "[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=missing.jpg\n[Pictures]\na.jpg=1\n");
  Args(GetParam().args);
  system().set_foreground(4242);
  std::string opened;
  ModeWindows windows;
  windows.show = [&](SaverContext&) {
    opened += "show";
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
  EXPECT_EQ(system().foreground_handbacks(), GetParam().hands_back_foreground
                                                 ? std::vector<platform::WindowHandle>{4242}
                                                 : std::vector<platform::WindowHandle>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, DispatchTest,
                         ::testing::Values(DispatchCase{{}, "dialog", false},
                                           DispatchCase{{"/c"}, "dialog", false},
                                           DispatchCase{{"/s"}, "show", true},
                                           DispatchCase{{"/p", "99"}, "live", false},
                                           DispatchCase{{"/a", "99"}, "password", false},
                                           DispatchCase{{"/a", "abc"}, "", false}));

TEST_F(SaverFixture, StaticPreviewWhenItsPictureResolves) {
  WriteSettings("[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=still.jpg\n");
  files::WriteFileAtomic(root_ + "prog" + D + "still.jpg", "picture");
  Args({"/p", "99"});
  std::string seen;
  ModeWindows windows;
  windows.static_preview = [&](SaverContext& c) { seen = c.settings.Build_StaticImage; };
  RunSaver(platform_, windows);
  // Resolved through the program folder (no package, no sample folder).
  EXPECT_EQ(seen, root_ + "prog" + D + "still.jpg");
}

TEST_F(SaverFixture, ASecondCopyEndsAtOnceAndLeavesThePackageFolderAlone) {
  Args({"/s"});
  const auto held = system().AcquireInstanceLock("quenmarkscreensaverimage");
  ASSERT_NE(held, nullptr);
  const std::string in_use = root_ + "tmp" + D + "Velora" + D + "in-use.jpg";
  std::filesystem::create_directories(files::U8Path(root_ + "tmp" + D + "Velora"));
  files::WriteFileAtomic(in_use, "the running copy's picture");
  bool opened = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) { opened = true; };
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_FALSE(opened);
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
    EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
    EXPECT_EQ(c.settings.ScrambledPictureTemp, c.paths.PackageFolder + "tmp" + D + "tempimagefile");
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
  bool clean = false;
  ModeWindows windows;
  windows.show = [&](SaverContext&) {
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

  WriteSettings("[Set]\nImageInterval=7\n[Pictures]\noff.jpg=0\n");
  Args({"/s"});
  EXPECT_EQ(RunSaver(platform_, windows), 1);
  EXPECT_FALSE(opened);
  Args({"/c"});
  EXPECT_EQ(RunSaver(platform_, windows), 0);
  EXPECT_TRUE(opened);

  // The show window reports that it could not open.
  WriteSettings("[Pictures]\na.jpg=1\n");
  Args({"/s"});
  windows.show = [&](SaverContext& c) { c.failure = "no screen"; };
  EXPECT_EQ(RunSaver(platform_, windows), 1);

  // No temporary folder of ours: nothing is written anywhere, not even relative to the
  // current folder.
  system().set_temp_folder("");
  opened = false;
  windows.show = [&](SaverContext&) { opened = true; };
  EXPECT_EQ(RunSaver(platform_, windows), 1);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(files::DirectoryExists("Velora"));
}

}  // namespace
}  // namespace velora::host
