// The packed x86_64 saver under wine64 on a private X server: /s covers the screen with
// its picture, a key ends it, a second start ends at once, /a ends without harm, and a
// broken picture in the list is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/win32_process.h"

namespace {

namespace fs = std::filesystem;
using velora::testing::ChildProcess;
using velora::testing::Quoted;

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

bool Near(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) < 24 && std::abs(GetGValue(c) - g) < 24 &&
         std::abs(GetBValue(c) - b) < 24;
}

class Win32SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velora-e2e-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
    // The broken picture sorts first: the show must skip it and show the good one.
    std::ofstream(dir_ / "pictures" / "a-broken.jpg", std::ios::binary) << "not a picture";
    fs::copy_file(fs::path(VELORA_PICTURE_FIXTURES) / "quad.png", dir_ / "pictures" / "b.png");
    saver_ = dir_ / "show.scr";
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --template " + Quoted(VELORA_SAVER_PATH) +
                      L" --pictures " + Quoted(dir_ / "pictures") + L" --out " + Quoted(saver_));
    ASSERT_TRUE(pack.Started());
    ASSERT_EQ(pack.WaitExit(60000), 0);
    ASSERT_TRUE(fs::exists(saver_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  fs::path saver_;
};

TEST_F(Win32SaverTest, ShowCoversTheScreenWithItsPictureAndAKeyEndsIt) {
  const int cx = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  ChildProcess show(Quoted(saver_) + L" /s");
  ASSERT_TRUE(show.Started());
  // The 32 x 16 picture at its own size, centred on black: red top left, green top
  // right, blue bottom left (the bottom right is half transparent over black).
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    // The picture comes in through an effect: it is there once all three show.
    shown = Near(ScreenPixel(cx - 8, cy - 4), 255, 0, 0) &&
            Near(ScreenPixel(cx - 8, cy + 4), 0, 0, 255) &&
            Near(ScreenPixel(cx + 8, cy - 4), 0, 255, 0);
    if (!shown) Sleep(50);
  }
  EXPECT_TRUE(shown);
  Sleep(500);
  EXPECT_TRUE(Near(ScreenPixel(cx - 17, cy), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(cx, cy - 9), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(5, 5), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(cx * 2 - 5, cy * 2 - 5), 0, 0, 0));

  // A second start, in any mode, ends at once while the show runs.
  ChildProcess second(Quoted(saver_) + L" /s");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(20000), 0);
  EXPECT_EQ(show.WaitExit(0), -1);

  // A key ends the show.
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = VK_ESCAPE;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  long code = -1;
  for (int i = 0; i < 10 && code == -1; ++i) {
    SendInput(2, inputs, sizeof(INPUT));
    code = show.WaitExit(1000);
  }
  EXPECT_EQ(code, 0);
}

TEST_F(Win32SaverTest, PasswordChangeAndABadPreviewHandleEndWithoutHarm) {
  for (const wchar_t* arguments : {L" /a 1234", L" /a abc", L" /p 123456789"}) {
    SCOPED_TRACE(fs::path(arguments).string());
    ChildProcess run(Quoted(saver_) + arguments);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.WaitExit(30000), 0);
  }
}

}  // namespace
