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

TEST_F(ProcessTest, ASecondStartWhileTheLockIsHeldEndsAtOnce) {
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  auto platform = velora::platform::CreateNativePlatform(1, argv);
  const fs::path package_folder = fs::path(platform.system->TempFolder()) / "Velora";
  fs::create_directories(package_folder);
  const fs::path marker = package_folder / "in-use.jpg";
  ASSERT_TRUE(velora::files::WriteFileAtomic(marker.string(), "picture of the running copy"));

  {
    auto lock = platform.system->AcquireInstanceLock("quenmarkscreensaverimage");
    ASSERT_NE(lock, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const Outcome second = RunCommand(Quote(VELORA_SAVER_PATH) + " /s");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    // It did nothing: the running copy's package folder is untouched.
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }

  // Without the lock a run goes through, and empties the package folder at its end (a
  // password change without a window: a run that opens no window and ends by itself).
  const Outcome alone = RunCommand(Quote(VELORA_SAVER_PATH) + " /a abc");
  EXPECT_EQ(alone.exit_code, 0) << alone.output;
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, SaverHelpPrintsTheCommandLine) {
  const Outcome o = RunCommand(Quote(VELORA_SAVER_PATH) + " --help");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(o.output.find("/p <window>"), std::string::npos) << o.output;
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
  EXPECT_EQ(o.output.substr(o.output.size() - 17), "InstallPassword=\n");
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

}  // namespace
