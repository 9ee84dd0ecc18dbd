// Runs the built programs as a user would: separate processes, the real posix backend.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/platform.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using velora::testing::Outcome;
using velora::testing::Quote;
using velora::testing::RunCommand;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velora-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The saver's runtime folder (its lock and package folder) is this test's own.
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    unsetenv("DISPLAY");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// A second full-screen show ends at once; every start removes the package folders of
// runs that died (their run lock is free) and never a live one's; a run removes its own
// folder and its lock file at its end.
TEST_F(ProcessTest, ASecondShowEndsAtOnceAndStartsRemoveOnlyDeadRunsFolders) {
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  auto platform = velora::platform::CreateNativePlatform(1, argv);
  const fs::path runtime = platform.system->TempFolder();
  const fs::path runs = runtime / "Velora";
  const fs::path live = runs / "424242" / "in-use.jpg";
  const fs::path dead = runs / "424243" / "left.jpg";
  for (const fs::path& file : {live, dead}) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(velora::files::WriteFileAtomic(file.string(), "a picture"));
  }
  const auto live_run = platform.system->AcquireInstanceLock("velora-run-424242");
  ASSERT_NE(live_run, nullptr);
  {
    auto lock = platform.system->AcquireInstanceLock("quenmarkscreensaverimage");
    ASSERT_NE(lock, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const Outcome second = RunCommand(Quote(VELORA_SAVER_PATH) + " /s");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(fs::exists(live));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // A run that opens no window and ends by itself (a password change without a window).
  fs::create_directories(dead.parent_path());
  ASSERT_TRUE(velora::files::WriteFileAtomic(dead.string(), "a picture"));
  const Outcome alone = RunCommand(Quote(VELORA_SAVER_PATH) + " /a abc");
  EXPECT_EQ(alone.exit_code, 0) << alone.output;
  EXPECT_FALSE(fs::exists(dead.parent_path()));
  EXPECT_TRUE(fs::exists(live));
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(runs)) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"424242"});
  // Of the run locks only the live run's file is there.
  std::vector<std::string> locks;
  for (const auto& item : fs::directory_iterator(runtime)) {
    const std::string name = item.path().filename();
    if (name.rfind("velora-run-", 0) == 0) locks.push_back(name);
  }
  EXPECT_EQ(locks, std::vector<std::string>{"velora-run-424242.lock"});
}

TEST_F(ProcessTest, SaverHelpPrintsTheCommandLineOfThisSystem) {
  const Outcome o = RunCommand(Quote(VELORA_SAVER_PATH) + " --help");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(o.output.find("/p <window>"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("--version"), std::string::npos) << o.output;
  // Linux has no screen-saver password to change.
  EXPECT_EQ(o.output.find("/a <window>"), std::string::npos) << o.output;
}

TEST_F(ProcessTest, BothProgramsPrintTheirVersion) {
  for (const auto& [program, name] :
       {std::pair{VELORA_SAVER_PATH, "velora-saver "}, std::pair{VELORA_TOOL_PATH, "velora "}}) {
    const Outcome o = RunCommand(Quote(program) + " --version");
    EXPECT_EQ(o.exit_code, 0) << o.output;
    EXPECT_EQ(o.output.rfind(name, 0), 0u) << o.output;
    EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << o.output;
  }
}

TEST_F(ProcessTest, SettingsCommandPrintsTheRecord) {
  const fs::path file = root_ / "Holiday.002";
  ASSERT_TRUE(velora::files::WriteFileAtomic(
      file.string(),
      "[Set]\nImageInterval=0x10\nuseeffects=9,3,x,\n[Caption]\nPosition=7\n"
      "FontName=Caf\xE9\n"));
  const Outcome o = RunCommand(Quote(VELORA_TOOL_PATH) + " settings " + Quote(file.string()));
  ASSERT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(o.output.rfind("UseFeed=0\nRandomFeed=1\nBlogInterval=12\n", 0), 0u) << o.output;
  EXPECT_NE(o.output.find("\nImageInterval=16\n"), std::string::npos);
  EXPECT_NE(o.output.find("\nAllowedEffects=3,9,\n"), std::string::npos);
  EXPECT_NE(o.output.find("\nPosition=0\n"), std::string::npos);
  EXPECT_NE(o.output.find("\nFontName=Caf\xC3\xA9\n"), std::string::npos);  // Windows-1252 read
  EXPECT_EQ(o.output.find("PictureList"), std::string::npos);
  EXPECT_EQ(o.output.find("ScrambledPictureTemp"), std::string::npos);
  EXPECT_NE(o.output.find("\nInstallPassword=\n"), std::string::npos);
  // The engine's own keys come last, each at its default.
  EXPECT_NE(o.output.find("\nInstallPassword=\nPictureSubfolders=1\nNavigationKeys=0\n"
                          "PanZoom=0\nPanZoomScale=115\nCaptionOutline=0\nCaptionText=0\n"
                          "ImageEnlarge=0\n"),
            std::string::npos)
      << o.output;
}

TEST_F(ProcessTest, SettingsCommandRefusesWhatItCannotRead) {
  const Outcome missing =
      RunCommand(Quote(VELORA_TOOL_PATH) + " settings " + Quote((root_ / "nope.002").string()));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;

  const Outcome folder = RunCommand(Quote(VELORA_TOOL_PATH) + " settings " + Quote(root_.string()));
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.output.find("is a folder"), std::string::npos) << folder.output;

  const fs::path unreadable = root_ / "locked.002";
  ASSERT_TRUE(velora::files::WriteFileAtomic(unreadable.string(), "[Set]\n"));
  chmod(unreadable.c_str(), 0);
  if (access(unreadable.c_str(), R_OK) != 0) {  // root reads everything
    const Outcome o =
        RunCommand(Quote(VELORA_TOOL_PATH) + " settings " + Quote(unreadable.string()));
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.output.find("cannot read"), std::string::npos) << o.output;
  }

  const Outcome usage = RunCommand(Quote(VELORA_TOOL_PATH) + " frobnicate");
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_NE(usage.output.find("unknown command"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// A saver that cannot run says why in one line and ends with a non-zero exit code; it
// writes nothing outside its own temporary folder whatever $TMPDIR says.

std::string ReadFile(const fs::path& p) {
  return velora::files::ReadWholeFile(p.string()).value_or("");
}

class SaverStartTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    fs::create_directories(root_ / "pics");
    fs::copy_file(fs::path(VELORA_PICTURES_DIR) / "quad.jpg", root_ / "pics" / "a.jpg");
    fs::copy_file(fs::path(VELORA_PICTURES_DIR) / "quad.png", root_ / "pics" / "b.png");
    fs::create_directories(root_ / "cwd");
  }
  // Packs `source` ("--pictures DIR" or "--settings FILE") into ROOT/name.
  void Pack(const std::string& source, const std::string& name, const std::string& extra = "") {
    const Outcome o =
        RunCommand(Quote(VELORA_TOOL_PATH) + " pack --template " + Quote(VELORA_SAVER_PATH) + " " +
                   source + " --out " + Quote((root_ / name).string()) + " " + extra);
    ASSERT_EQ(o.exit_code, 0) << o.output;
  }
  // Runs a saver from the folder "cwd" with the given environment settings first.
  Outcome Run(const std::string& env, const std::string& saver, const std::string& args) {
    return RunCommand("cd " + Quote((root_ / "cwd").string()) + " && env " + env + " " +
                      Quote((root_ / saver).string()) + " " + args);
  }
};

TEST_F(SaverStartTest, EachFailureIsOneLineAndANonZeroExit) {
  Pack("--pictures " + Quote((root_ / "pics").string()), "good.scr");
  const std::string good = ReadFile(root_ / "good.scr");
  const std::string bare = ReadFile(VELORA_SAVER_PATH);
  // The settings archive of the tail block with its bytes spoilt.
  std::string damaged = good;
  const std::size_t tail = damaged.rfind("#velora#pics.ini**");
  ASSERT_NE(tail, std::string::npos);
  for (std::size_t i = tail + 40; i < tail + 60; ++i) damaged[i] = 'X';
  ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / "damaged.scr").string(), damaged));
  // Cut short in the middle of its pictures: the tail block is gone.
  ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / "cut.scr").string(),
                                             good.substr(0, bare.size() + 100)));
  ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / "empty.ini").string(), "[Set]\n"));
  Pack("--settings " + Quote((root_ / "empty.ini").string()), "nothing.scr", "--keep-unshowable");
  for (const char* name : {"damaged.scr", "cut.scr"})
    fs::permissions(root_ / name, fs::perms::owner_all, fs::perm_options::replace);

  struct Case {
    const char* saver;
    const char* message;
  };
  for (const Case& c : {Case{"good.scr", "no screen to show on"},
                        Case{"damaged.scr",
                             "nothing to show: the package at the end of the "
                             "program file is damaged"},
                        Case{"cut.scr", "nothing to show: this program carries no package"},
                        Case{"nothing.scr", "nothing to show: the settings name no picture"}}) {
    const Outcome o = Run("", c.saver, "/s");
    EXPECT_EQ(o.exit_code, 1) << c.saver << "\n" << o.output;
    const std::string line = std::string(c.saver) + ": " + c.message;
    EXPECT_NE(o.output.find(line), std::string::npos) << c.saver << "\n" << o.output;
    EXPECT_TRUE(fs::is_empty(root_ / "cwd")) << c.saver;
  }
}

TEST_F(SaverStartTest, TemporaryFolderRules) {
  Pack("--pictures " + Quote((root_ / "pics").string()), "good.scr");
  const std::string uid = std::to_string(geteuid());
  fs::create_directories(root_ / "tmp");
  // $TMPDIR names no folder, and the runtime folder is unusable: the system's temporary
  // folder serves; nothing lands in the current folder.
  const Outcome missing =
      Run("-u XDG_RUNTIME_DIR TMPDIR=" + Quote((root_ / "gone").string()), "good.scr", "/s");
  EXPECT_EQ(missing.exit_code, 1) << missing.output;
  EXPECT_TRUE(fs::is_empty(root_ / "cwd"));
  EXPECT_FALSE(fs::exists(root_ / "gone"));

  // $TMPDIR/velora-<uid> is not ours to use (a file, a folder open to everyone): each run
  // makes a folder of its own and leaves none behind.
  for (const bool as_file : {true, false}) {
    const fs::path shared = root_ / "tmp" / ("velora-" + uid);
    fs::remove_all(shared);
    if (as_file) {
      ASSERT_TRUE(velora::files::WriteFileAtomic(shared.string(), "someone else's"));
    } else {
      fs::create_directories(shared);
      fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    }
    for (int run = 0; run < 2; ++run) {
      const Outcome o =
          Run("-u XDG_RUNTIME_DIR TMPDIR=" + Quote((root_ / "tmp").string()), "good.scr", "/s");
      EXPECT_EQ(o.exit_code, 1) << o.output;
    }
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(root_ / "tmp"))
      left.push_back(item.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"velora-" + uid}) << (as_file ? "file" : "folder");
    EXPECT_TRUE(fs::is_empty(root_ / "cwd"));
  }
}

}  // namespace
