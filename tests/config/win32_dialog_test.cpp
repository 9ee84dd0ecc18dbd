// The Windows view of the settings dialog under wine on a private X server: the real
// window driven with messages and keys from a second thread, the settings file and the
// user store checked after OK and after Cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "common/files.h"
#include "common/paths.h"
#include "config/distribute_config_form.h"
#include "host/saver_settings.h"
#include "host/settings_store.h"
#include "platform/headless/memory_user_store.h"
#include "platform/win32/win32_dialog.h"

namespace velora::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace w = platform::win32;

// Opens the native settings window, works it as a user would and checks what was stored. RunWith
// calls RunSettingsDialog on the test's thread, which stays there until the window closes, while a
// second thread finds the window by its class name and sends it messages. A script passed to
// RunWith therefore has to end by posting something that closes the window, or the test would
// hang. The fixture replaces the platform's user store with one in memory, so results can be
// inspected there and the user's own settings stay untouched.
constexpr char kSettings[] =
    "[Set]\nScrName=Holiday\nImageInterval=7\nImageSize=0\nMouseMove=1\n"
    "[Caption]\nPosition=1\nForceHide=0\n";

// Tries 400 times at 50 ms, about 20 seconds in all, and returns null after that. It waits for the
// window to be visible, since a window can be found before it is shown and its controls are ready.
HWND WaitForDialog() {
  for (int i = 0; i < 400; ++i) {
    if (HWND dialog = FindWindowW(L"VeloraSettingsDialog", nullptr)) {
      if (IsWindowVisible(dialog)) return dialog;
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

class Win32DialogTest : public ::testing::Test {
 protected:
  Win32DialogTest() : platform_(platform::CreateNativePlatform(0, nullptr)), context_(platform_) {
    platform_.user_store = std::make_unique<platform::headless::MemoryUserStore>();
    dir_ = fs::temp_directory_path() / ("velora-w32dlg-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    const std::string folder = paths::IncludeTrailingDelimiter(
        files::PathToU8(dir_), context_.conventions().path_delimiter);
    context_.paths.ProgramFile = folder + "Holiday.scr";
    context_.paths.ProgramFolder = folder;
    context_.paths.InstallFolder = folder;
    context_.paths.SettingsFile = folder + "Holiday.002";
    std::ofstream(dir_ / "Holiday.002", std::ios::binary) << kSettings;
    context_.store.LoadFile(context_.paths.SettingsFile);
    host::ReadSaverSettings(context_.store, folder, context_.conventions().path_delimiter,
                            context_.settings);
    context_.run.PackageFound = true;  // so OK also writes the user store
  }
  ~Win32DialogTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens the dialog on this thread while `user` drives it from another one.
  void RunWith(const std::function<void(HWND)>& user) {
    // Written by the driver thread and read only after join, so it needs no lock.
    bool found = false;
    std::thread driver([&] {
      HWND dialog = WaitForDialog();
      found = dialog != nullptr;
      if (dialog) user(dialog);
    });
    ASSERT_TRUE(RunSettingsDialog(context_));
    driver.join();
    ASSERT_TRUE(found) << "the dialog did not open";
  }
  std::string SettingsFileBytes() {
    return files::ReadWholeFile(context_.paths.SettingsFile).value_or("<missing>");
  }
  platform::UserStore& user_store() { return *platform_.user_store; }

  platform::Platform platform_;
  host::SaverContext context_;
  fs::path dir_;
};

// The user's changes: "Original", interval 42, captions off, and "Exit only when press
// ESC key", which greys the three exit conditions.
void ChangeControls(HWND dialog) {
  // SendMessageW returns once the window's thread has handled the message, so each change is in
  // place before the next. Selecting an item this way sends the dialog no notification, so the
  // choice must be read from the list when OK is pressed.
  SendMessageW(GetDlgItem(dialog, w::kIdSize), CB_SETCURSEL, 1, 0);
  SetWindowTextW(GetDlgItem(dialog, w::kIdInterval), L"42");
  SendMessageW(GetDlgItem(dialog, w::kIdCaption), BM_CLICK, 0, 0);
  // BM_CLICK acts like a real click and notifies the parent, which is what makes the dialog grey
  // the exit conditions.
  SendMessageW(GetDlgItem(dialog, w::kIdEscKey), BM_CLICK, 0, 0);
}

TEST_F(Win32DialogTest, ControlsSitAtTheirScaledPlacesAndOkStoresWithTheAccessKey) {
  RunWith([](HWND dialog) {
    wchar_t caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    EXPECT_STREQ(caption, L"Image Saver Setting");
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    RECT client{};
    GetClientRect(dialog, &client);
    // Sizes are given for 96 dpi and scaled with rounding: at 120 dpi the width 503 becomes
    // 628.75, so 629.
    EXPECT_EQ(client.right, MulDiv(503, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(350, dpi, 96));
    RECT ok{};
    GetWindowRect(GetDlgItem(dialog, w::kIdOk), &ok);
    // Turns both corners of the button from screen into client coordinates, the ones the layout
    // uses.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&ok), 2);
    EXPECT_EQ(ok.left, MulDiv(319, dpi, 96));
    EXPECT_EQ(ok.top, MulDiv(315, dpi, 96));
    EXPECT_EQ(ok.right - ok.left, MulDiv(73, dpi, 96));

    ChangeControls(dialog);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, w::kIdMouseMove)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, w::kIdKeyboard)));
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, w::kIdMouseMove), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Alt+O, through the dialog's own message loop.
    PostMessageW(GetDlgItem(dialog, w::kIdSize), WM_SYSCHAR, 'o', 1 << 29);
  });
  host::SettingsStore saved;
  ASSERT_TRUE(saved.LoadFile(context_.paths.SettingsFile));
  EXPECT_EQ(saved.ReadString("Set", "ImageSize", "?"), "1");
  EXPECT_EQ(saved.ReadString("Set", "ImageInterval", "?"), "42");
  EXPECT_EQ(saved.ReadString("Caption", "ForceHide", "?"), "1");
  EXPECT_EQ(saved.ReadString("Set", "OnlyEscKeyExit", "?"), "1");
  EXPECT_EQ(saved.ReadString("Set", "MouseMove", "?"), "1");  // greyed, still ticked
  const auto key = user_store().OpenKey("\\Software\\Quenmark\\Holiday.scr", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadDword("ImageInterval"), 42u);
  EXPECT_EQ(key->ReadDword("CaptionForceHide"), 0u);
}

TEST_F(Win32DialogTest, EscapeAndTheCloseBoxStoreNothing) {
  const std::string before = SettingsFileBytes();
  // Both turns share one settings file, so the second also shows that the first left it alone.
  for (const bool escape : {true, false}) {
    RunWith([escape](HWND dialog) {
      ChangeControls(dialog);
      if (escape) {
        // Posted, not sent: a sent message goes straight to the control's window procedure and
        // bypasses the message loop, where a dialog's Escape key is handled.
        PostMessageW(GetDlgItem(dialog, w::kIdSize), WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
    });
    EXPECT_EQ(SettingsFileBytes(), before) << escape;
  }
  // PackageFound is true in this fixture, so an OK would have created this key.
  EXPECT_EQ(user_store().OpenKey("\\Software\\Quenmark\\Holiday.scr", false), nullptr);
}

}  // namespace
}  // namespace velora::config
