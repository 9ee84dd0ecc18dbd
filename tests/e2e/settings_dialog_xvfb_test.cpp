// The real saver program opening its settings dialog (GTK) on a private X server, driven
// by key presses with xdotool; the settings file and the user store are checked after OK
// and after Cancel.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "common/files.h"
#include "support/process.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velora::testing::Spawn;
using velora::testing::WaitFor;

constexpr char kSettings[] =
    "[Set]\nScrName=Holiday Pictures\nAuthor=Ann Maker\nWebsite=http://photos.example\n"
    "ImageInterval=7\nImageSize=0\nEffectSpeed2=3\n[Caption]\nPosition=1\nForceHide=0\n";

class SettingsDialogOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    root_ =
        fs::temp_directory_path() / ("velora-dialog-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    server_ = std::make_unique<velora::testing::PrivateXServer>(1024, 768);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->display().c_str(), 1);
  }

  void TearDown() override {
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // An unpackaged saver: Holiday.scr beside Holiday.002.
  fs::path UnpackagedSaver() {
    const fs::path program = root_ / "Holiday.scr";
    fs::copy_file(VELORA_SAVER_PATH, program);
    std::ofstream(root_ / "Holiday.002") << kSettings;
    return program;
  }

  // Waits until the dialog is on screen and has the keyboard focus; the time it took
  // from `start`, or a negative time when it did not come.
  std::chrono::milliseconds WaitForDialog(std::chrono::steady_clock::time_point start) {
    while (std::chrono::steady_clock::now() - start < 20s) {
      const auto found =
          velora::testing::RunCommand("xdotool search --onlyvisible --name 'Image Saver Setting'");
      if (found.exit_code == 0 && !found.output.empty()) {
        const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        const std::string window = found.output.substr(0, found.output.find('\n'));
        Xdotool("windowfocus --sync " + window);
        return shown;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1ms;
  }

  int Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
  }

  std::string Read(const fs::path& file) {
    return velora::files::ReadWholeFile(file.string()).value_or("<missing>");
  }
  fs::path UserStoreFile() { return root_ / "config" / "velora" / "userstore.reg"; }

  fs::path root_;
  std::unique_ptr<velora::testing::PrivateXServer> server_;
};

// SIGTERM (the session ending) cancels as well: the program ends in order, with exit 0.
TEST_F(SettingsDialogOnXvfb, CancelEscapeAndSigtermStoreNothing) {
  const fs::path program = UnpackagedSaver();
  const std::string before = Read(root_ / "Holiday.002");
  for (const std::string close : {"Escape", "alt+c", "SIGTERM"}) {
    const pid_t saver = Spawn({program.string()});
    ASSERT_GE(WaitForDialog(std::chrono::steady_clock::now()).count(), 0) << close;
    // The user changes the picture size and the interval, then cancels.
    Xdotool("key Down Tab Tab Tab ctrl+a 4 2");
    if (close == "SIGTERM") {
      kill(saver, SIGTERM);
    } else {
      Xdotool("key " + close);
    }
    EXPECT_EQ(WaitFor(saver, 10s), 0) << close;
    EXPECT_EQ(Read(root_ / "Holiday.002"), before) << close;
  }
  EXPECT_FALSE(fs::exists(UserStoreFile()));
}

TEST_F(SettingsDialogOnXvfb, OkStoresTheChangedControls) {
  const fs::path program = UnpackagedSaver();
  const auto start = std::chrono::steady_clock::now();
  const pid_t saver = Spawn({program.string()});
  const auto shown = WaitForDialog(start);
  ASSERT_GE(shown.count(), 0);
  std::printf("start to dialog on screen: %lld ms\n", static_cast<long long>(shown.count()));
  // The focus starts on the picture size: "Original", then the interval 42 and the caption
  // box unticked; Alt+O is OK.
  Xdotool("key Down Tab Tab Tab ctrl+a 4 2 Tab space");
  Xdotool("key alt+o");
  ASSERT_EQ(WaitFor(saver, 10s), 0);
  const std::string saved = Read(root_ / "Holiday.002");
  EXPECT_NE(saved.find("ImageSize=1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ImageInterval=42\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("EffectSpeed2=3\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ForceHide=1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ScrName=Holiday Pictures\n"), std::string::npos) << saved;
  // Without a package the user store is not touched.
  EXPECT_FALSE(fs::exists(UserStoreFile()));
}

TEST_F(SettingsDialogOnXvfb, StandAloneSaverConfiguresWithTheLongSwitchIntoTheUserStore) {
  std::ofstream(root_ / "settings.002") << kSettings;
  const fs::path saver_file = root_ / "holiday";
  const auto packed = velora::testing::RunCommand(
      // The saver shows no picture; only its dialog is wanted here.
      velora::testing::Quote(VELORA_TOOL_PATH) + " pack --keep-unshowable --template " +
      velora::testing::Quote(VELORA_SAVER_PATH) + " --settings " +
      velora::testing::Quote((root_ / "settings.002").string()) + " --out " +
      velora::testing::Quote(saver_file.string()));
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  const pid_t saver = Spawn({saver_file.string(), "--configure"});
  ASSERT_GE(WaitForDialog(std::chrono::steady_clock::now()).count(), 0);
  Xdotool("key Tab Tab Tab ctrl+a 9 Return");  // Enter presses the default button, OK
  ASSERT_EQ(WaitFor(saver, 10s), 0);
  const std::string store = Read(UserStoreFile());
  EXPECT_NE(store.find("[Software\\Quenmark\\holiday]"), std::string::npos) << store;
  EXPECT_NE(store.find("\"ImageInterval\"=dword:00000009"), std::string::npos) << store;
  EXPECT_NE(store.find("\"CaptionForceHide\"=dword:00000001"), std::string::npos) << store;
}

}  // namespace
