// The win32 event loop, windows and presentation against the real system calls, under
// wine64 on a private X server (scripts/wine-run-x): frames are read back from the screen.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/event_loop_contract.h"
#include "platform/platform.h"
#include "platform/win32/win32_event_loop.h"

namespace velora::platform {
namespace {

// Goes through intptr_t, because an integer has to have pointer size before it is turned into a
// handle.
HWND ToHwnd(WindowHandle handle) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
}

// Pixels take three bytes in the order blue, green, red, and rows lie stride bytes apart: with a
// stride of 960, point (40, 50) starts at 50 * 960 + 40 * 3 = 48120. Right and bottom are
// exclusive. Nothing is clipped, so the rectangle has to lie inside the surface.
void Fill(const SurfaceView& s, const PixelRect& r, std::uint8_t b, std::uint8_t g,
          std::uint8_t red) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      std::uint8_t* p = s.data + y * s.stride + x * 3;
      p[0] = b;
      p[1] = g;
      p[2] = red;
    }
  }
}

// The colour on the screen at a point, as the display shows it.
COLORREF ScreenPixel(int x, int y) {
  // A null window gives the device context of the whole screen, so x and y are screen coordinates.
  // It has to be released after each read.
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

using testing::EventLoopContractTest;

// The loop contract on the thread's message loop; input as messages posted to the thread.
INSTANTIATE_TEST_SUITE_P(Win32, EventLoopContractTest,
                         ::testing::Values(testing::LoopFactory{
                             .name = "Win32",
                             .make = [] { return win32::CreateWin32EventLoop(); },
                             .press_key =
                                 [](EventLoop&, std::int32_t vk) {
                                   // A message posted to the thread carries no window, so
                                   // dispatching it reaches no window procedure; the loop has to
                                   // notice the key before that. It goes to the calling thread,
                                   // which has to be the one that runs the loop.
                                   PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN,
                                                      static_cast<WPARAM>(vk), 0);
                                 }}),
                         [](const auto& info) { return info.param.name; });

class Win32ShowTest : public ::testing::Test {
 protected:
  // Lets the system deliver what is pending (window mapping, paints) for a while.
  void Pump(std::uint32_t ms) {
    // The deadline may wrap past zero, so the loop tests the signed difference: 5 ms left gives 5
    // and goes on, 3 ms too late gives -3 and stops.
    const std::uint32_t end = loop_.TickCount() + ms;
    while (static_cast<std::int32_t>(end - loop_.TickCount()) > 0) loop_.ProcessMessages(10);
  }

  // Waits until the screen shows `colour` at a point (the X server may lag behind).
  bool ScreenShows(int x, int y, COLORREF colour) {
    // Up to 100 looks with 20 ms of message handling between them, so a wrong colour fails after
    // about two seconds.
    for (int i = 0; i < 100; ++i) {
      if (ScreenPixel(x, y) == colour) return true;
      Pump(20);
    }
    return false;
  }

  Platform platform_ = CreateNativePlatform(0, nullptr);
  EventLoop& loop_ = *platform_.event_loop;
  WindowSystem& windows_ = *platform_.windows;
};

TEST_F(Win32ShowTest, MonitorsComeInRealPixelsWithThePrimaryFirst) {
  const std::vector<MonitorInfo> monitors = windows_.Monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].bounds.left, 0);
  EXPECT_EQ(monitors[0].bounds.top, 0);
  // The test expects a screen of 1024 by 768, so the X server it runs on has to be set up with
  // that size.
  EXPECT_EQ(monitors[0].bounds.right, 1024);
  EXPECT_EQ(monitors[0].bounds.bottom, 768);
}

TEST_F(Win32ShowTest, WaitingForMessagesSleeps) {
  FILETIME created, ended, kernel_before, user_before, kernel_after, user_after;
  // Processor time is read on both sides of the wait: a loop that polled would last as long as a
  // sleeping one but use up most of the 400 ms.
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel_before, &user_before);
  const std::uint32_t start = loop_.TickCount();
  loop_.ProcessMessages(400);
  const std::uint32_t waited = loop_.TickCount() - start;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel_after, &user_after);
  auto ticks = [](const FILETIME& f) {
    // A FILETIME is a 64-bit count of 100 ns units kept in two halves, which have to be joined
    // before subtracting.
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  const std::uint64_t cpu_100ns =
      ticks(kernel_after) - ticks(kernel_before) + ticks(user_after) - ticks(user_before);
  // The 50 ms of slack allow for the coarse steps of the tick count.
  EXPECT_GE(waited, 350u);
  EXPECT_LT(cpu_100ns, 100u * 10000u);  // under 100 ms of processor time in 400 ms
}

TEST_F(Win32ShowTest, TheInputHookSeesInputBeforeDispatchWithVirtualKeys) {
  std::unique_ptr<Window> window = windows_.CreateTopWindow({100, 60, 400, 260});
  ASSERT_NE(window, nullptr);
  window->Show();
  Pump(200);
  std::vector<InputEvent> seen;
  // The hook writes into the local vector by reference, so it may stay installed only as long as
  // that vector exists.
  loop_.SetInputHook([&](const InputEvent& in) {
    seen.push_back(in);
    return true;
  });
  HWND hwnd = ToHwnd(window->Handle());
  PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  // With Alt held Windows sends WM_SYSKEYDOWN instead of WM_KEYDOWN; the hook has to report both
  // as the same kind.
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, 0);
  // Button messages carry positions relative to the client area. The window's corner is at (100,
  // 60), so (5, 7) has to arrive as (105, 67).
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 7));
  PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2));
  PostMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2));
  // A wheel message already carries screen coordinates, so 120 has to come through without the
  // window's corner added.
  PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(120, 80));
  PostMessageW(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  Pump(100);
  // Fatal, because the checks below index up to seen[6].
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].kind, InputKind::kKeyDown);
  EXPECT_EQ(seen[0].key, 27);
  EXPECT_EQ(seen[0].window, window->Handle());
  EXPECT_EQ(seen[1].kind, InputKind::kKeyDown);
  EXPECT_EQ(seen[1].key, 115);
  EXPECT_EQ(seen[2].kind, InputKind::kLeftButtonDown);
  EXPECT_EQ(seen[2].x, 105);  // screen pixels
  EXPECT_EQ(seen[2].y, 67);
  EXPECT_EQ(seen[3].kind, InputKind::kRightButtonDown);
  EXPECT_EQ(seen[4].kind, InputKind::kOtherButtonDown);
  EXPECT_EQ(seen[5].kind, InputKind::kWheel);
  EXPECT_EQ(seen[5].x, 120);
  EXPECT_EQ(seen[6].kind, InputKind::kScreenSaveRequest);

  // Typed keys come through the system's input path with their virtual key codes.
  seen.clear();
  ::SetForegroundWindow(hwnd);
  Pump(100);
  for (WORD vk : {WORD{'A'}, WORD{VK_RETURN}, WORD{VK_SPACE}, WORD{VK_LEFT}}) {
    INPUT inputs[2] = {};
    // Each key is sent as a press and a release, so none stays down for the next one.
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = vk;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
  }
  Pump(300);
  std::vector<std::int32_t> keys;
  for (const InputEvent& in : seen) {
    // Only key presses are compared, so other input that arrives meanwhile does not disturb the
    // expected list.
    if (in.kind == InputKind::kKeyDown) keys.push_back(in.key);
  }
  EXPECT_EQ(keys, (std::vector<std::int32_t>{'A', 13, 32, 37}));
  // Takes the hook off while the vector it refers to still exists.
  loop_.SetInputHook({});
}

TEST_F(Win32ShowTest, PresentedSurfaceReachesTheScreenDirtyRectanglesOnly) {
  const PixelRect bounds{200, 100, 520, 340};
  std::unique_ptr<Window> window = windows_.CreateTopWindow(bounds);
  ASSERT_NE(window, nullptr);
  window->Show();
  EXPECT_TRUE(window->Visible());
  Pump(200);
  const PixelRect b = window->Bounds();
  EXPECT_EQ(b.left, 200);
  EXPECT_EQ(b.top, 100);
  EXPECT_EQ(b.right, 520);
  EXPECT_EQ(b.bottom, 340);
  SurfaceView s = window->Surface();
  ASSERT_EQ(s.width, 320);
  ASSERT_EQ(s.height, 240);
  // 320 pixels of three bytes make 960, which is already a multiple of four, so the rows need no
  // padding.
  EXPECT_EQ(s.stride, 960);
  // Fill takes blue, green, red, while RGB takes red first: 10, 200, 30 here is RGB(30, 200, 10)
  // on the screen.
  Fill(s, {0, 0, 320, 240}, 10, 200, 30);
  Fill(s, {40, 50, 60, 70}, 0, 0, 255);
  window->Present(nullptr);
  EXPECT_TRUE(ScreenShows(200 + 10, 100 + 10, RGB(30, 200, 10)));
  EXPECT_TRUE(ScreenShows(200 + 40, 100 + 50, RGB(255, 0, 0)));
  // (59, 69) is the last red pixel and (60, 70) the first outside, so an error of one pixel in
  // position or size shows.
  EXPECT_TRUE(ScreenShows(200 + 59, 100 + 69, RGB(255, 0, 0)));
  EXPECT_TRUE(ScreenShows(200 + 60, 100 + 70, RGB(30, 200, 10)));

  // Only the dirty rectangle is copied.
  s = window->Surface();
  Fill(s, {0, 0, 320, 240}, 255, 255, 255);
  const PixelRect dirty{0, 0, 16, 16};
  window->Present(&dirty);
  EXPECT_TRUE(ScreenShows(200 + 8, 100 + 8, RGB(255, 255, 255)));
  Pump(100);
  // Read once, not with ScreenShows, because the old colour was there from the start. The white
  // corner was confirmed first and the pump gave a copy of too much time to appear.
  EXPECT_EQ(ScreenPixel(200 + 100, 100 + 100), RGB(30, 200, 10));

  // A repaint the system asks for comes from the surface.
  InvalidateRect(ToHwnd(window->Handle()), nullptr, FALSE);
  EXPECT_TRUE(ScreenShows(200 + 100, 100 + 100, RGB(255, 255, 255)));

  // Hidden: the desktop shows again where the window was.
  window->Hide();
  EXPECT_FALSE(window->Visible());
}

TEST_F(Win32ShowTest, AChildFillsAForeignWindowAndClosesWithIt) {
  // A popup without a border, so its client area is the full 160 by 120. The child's bounds are
  // relative to it and start at 0, 0, while the screen check adds the parent's 600, 400.
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 600, 400, 160, 120,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  std::unique_ptr<Window> child = windows_.CreateChildWindow(
      static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(parent)));
  ASSERT_NE(child, nullptr);
  int closes = 0;
  child->SetCloseHandler([&] { ++closes; });
  const PixelRect b = child->Bounds();
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 160);
  EXPECT_EQ(b.bottom, 120);
  child->Show();
  SurfaceView s = child->Surface();
  ASSERT_EQ(s.width, 160);
  ASSERT_EQ(s.height, 120);
  Fill(s, {0, 0, 160, 120}, 200, 0, 100);
  child->Present(nullptr);
  EXPECT_TRUE(ScreenShows(600 + 80, 400 + 60, RGB(100, 0, 200)));
  EXPECT_EQ(GetParent(ToHwnd(child->Handle())), parent);

  // Windows destroys child windows with their parent, so the close handler has to run without a
  // call on the child itself, and exactly once.
  DestroyWindow(parent);
  Pump(50);
  EXPECT_EQ(closes, 1);
  child.reset();  // the window is gone already; dropping the object must not fail
}

TEST_F(Win32ShowTest, AChildOfSomethingThatIsNoWindowIsRefused) {
  // Zero, an arbitrary number and all bits set: each has to give null, so a caller can detect a
  // bad parent handle.
  EXPECT_EQ(windows_.CreateChildWindow(0), nullptr);
  EXPECT_EQ(windows_.CreateChildWindow(0x7654321), nullptr);
  EXPECT_EQ(windows_.CreateChildWindow(-1), nullptr);
}

TEST_F(Win32ShowTest, TheCursorIsCountedAsTheSystemCountsIt) {
  // Counted from 0, the three calls go to -1, -2 and -1. The direct call returns 0, the next one
  // raises the count to 1 and the last returns it to 0, where the test began. A wrapper that
  // ignored the second hide would give 1 for after.
  windows_.ShowCursor(false);
  windows_.ShowCursor(false);
  windows_.ShowCursor(true);
  // One hide is left: the system's count is now one below where it started.
  const int after = ::ShowCursor(TRUE);
  windows_.ShowCursor(true);
  const int restored = ::ShowCursor(FALSE);
  EXPECT_EQ(restored, after);
  EXPECT_EQ(after, 0);
}

TEST_F(Win32ShowTest, PasswordServicesMissingFromTheSystemFolderMayClose) {
  // The folder is new and empty, so the password library cannot be found in it; the process id
  // keeps parallel runs apart.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() /
                                      ("velora-no-cpl-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(empty);
  ASSERT_NE(platform_.passwords, nullptr);
  // A missing service has its own verdict, so the caller can tell it from a wrong password.
  EXPECT_EQ(platform_.passwords->VerifyScreenSavePassword(empty.string(), 0),
            PasswordServices::Verdict::kNoService);
  platform_.passwords->ChangeScreenSavePassword(empty.string(), 0);  // does nothing
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace velora::platform
