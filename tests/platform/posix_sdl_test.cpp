// Tests of the SDL2 event loop and windows on a private X server.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/event_loop_contract.h"
#include "platform/platform.h"
#include "platform/platform_services.h"
#include "platform/posix/desktop/sdl_event_loop.h"
#include "platform/posix/desktop/sdl_session.h"
#include "platform/posix/desktop/sdl_windows.h"
#include "platform/posix/desktop/x11_shm_presenter.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace velora::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

// One private X server for the whole program: SDL keeps per-process state about the
// display it was started on.
class XvfbServer : public ::testing::Environment {
 public:
  static std::string& Failure() {
    static std::string failure;
    return failure;
  }

  void SetUp() override {
    int fds[2];
    if (::pipe(fds) != 0) {
      Failure() = "no pipe";
      return;
    }
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen =
          std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      // -displayfd: the server takes a free display number and writes it to the pipe.
      // -noreset: no reset (refusing connections meanwhile) when the last client leaves.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", screen.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      Failure() = "Xvfb is not installed or did not start";
      return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // The X11 driver, whatever the environment of the test run prefers. The virtual server
    // has no graphics hardware: draw with SDL's software renderer rather than through
    // OpenGL emulated on the processor, which is slower and unloads with leaks of its own.
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
  }

  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

 private:
  pid_t server_ = -1;
};

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new XvfbServer);

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

void Fill(const SurfaceView& s, const PixelRect& r, Rgb c) {
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint8_t* p = s.data + y * s.stride + r.left * 3;
    for (int x = r.left; x < r.right; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
    }
  }
}

// The loop, the window system and a connection of the test's own to the X server (to
// look at the screen and inject input as the user would).
class SdlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::Failure().empty()) GTEST_SKIP() << XvfbServer::Failure();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    auto session = std::make_shared<SdlSession>();
    loop_ = CreateSdlEventLoop(session);
    windows_ = CreateSdlWindowSystem(session);
  }

  void TearDown() override {
    windows_.reset();
    loop_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // Processes messages until `done` holds or a few seconds passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      loop_->ProcessMessages(10);
    }
    return true;
  }

  // Processes what the server has to say for a while (maps, exposes).
  void Settle() {
    XSync(display_, False);
    const auto until = Clock::now() + std::chrono::milliseconds(150);
    while (Clock::now() < until) loop_->ProcessMessages(10);
  }

  Rgb ScreenPixel(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    Visual* v = DefaultVisual(display_, DefaultScreen(display_));
    auto channel = [&](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++shift;
      return static_cast<int>((pixel >> shift) & mask);
    };
    return {channel(v->red_mask), channel(v->green_mask), channel(v->blue_mask)};
  }

  // Waits for a presented frame to reach the screen.
  bool ScreenShows(int x, int y, Rgb c) {
    return PumpUntil([&] { return ScreenPixel(x, y) == c; });
  }

  // Where the X server has the window: its root position and size.
  PixelRect XGeometry(WindowHandle handle) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, static_cast<::Window>(handle), &a)) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, static_cast<::Window>(handle), DefaultRootWindow(display_), 0,
                          0, &x, &y, &child);
    return {x, y, x + a.width, y + a.height};
  }

  std::unique_ptr<Window> ShownScreenWindow() {
    auto w = windows_->CreateTopWindow({0, 0, kScreenWidth, kScreenHeight});
    if (!w) return w;
    w->Show();
    Settle();
    return w;
  }

  Display* display_ = nullptr;
  std::unique_ptr<EventLoop> loop_;
  std::unique_ptr<WindowSystem> windows_;
};

// ---- event loop ----

// The SDL key of a virtual key code the contract presses.
SDL_Keycode SdlKeyOf(std::int32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return SDLK_a + (vk - 'A');
  switch (vk) {
    case 13:
      return SDLK_RETURN;
    case 27:
      return SDLK_ESCAPE;
    case 32:
      return SDLK_SPACE;
    default:
      return SDLK_UNKNOWN;
  }
}

using testing::EventLoopContractTest;

// The loop contract on SDL's loop without a window; input as SDL's own key events.
INSTANTIATE_TEST_SUITE_P(Sdl, EventLoopContractTest,
                         ::testing::Values(testing::LoopFactory{
                             .name = "Sdl",
                             .make =
                                 [] { return CreateSdlEventLoop(std::make_shared<SdlSession>()); },
                             .press_key =
                                 [](EventLoop&, std::int32_t vk) {
                                   SDL_Event e{};
                                   e.type = SDL_KEYDOWN;
                                   e.key.keysym.sym = SdlKeyOf(vk);
                                   SDL_PushEvent(&e);
                                 }}),
                         [](const auto& info) { return info.param.name; });

// The wait sleeps in the system, with and without a window (an X connection to sleep on).
class WaitTest : public SdlFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(WaitTest, WaitingForMessagesTakesAlmostNoProcessorTime) {
  std::unique_ptr<Window> window;
  if (GetParam()) {
    window = ShownScreenWindow();
    ASSERT_NE(window, nullptr);
  }
  loop_->ProcessMessages(0);
  const auto wall_start = Clock::now();
  const double cpu_start = CpuSeconds();
  while (Clock::now() - wall_start < std::chrono::seconds(1)) loop_->ProcessMessages(1000);
  const double cpu = CpuSeconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";
}

TEST_P(WaitTest, ATaskPostedFromAnotherThreadEndsTheWaitAndRunsOnTheMainThread) {
  std::unique_ptr<Window> window;
  if (GetParam()) {
    window = ShownScreenWindow();
    ASSERT_NE(window, nullptr);
  }
  loop_->ProcessMessages(0);
  std::thread::id ran_on;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop_->PostToMainThread([&] {
      ran = true;
      ran_on = std::this_thread::get_id();
    });
  });
  const auto start = Clock::now();
  // Other messages (a window's first exposure) may end a wait as well: wait again.
  while (!ran && Clock::now() - start < std::chrono::seconds(20)) loop_->ProcessMessages(20000);
  const auto waited = Clock::now() - start;
  poster.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait ran to its end";
}

INSTANTIATE_TEST_SUITE_P(WindowOrNot, WaitTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithWindow" : "Windowless"; });

// ---- keys ----

struct KeyCase {
  SDL_Keycode sym;
  SDL_Scancode scan;
  std::int32_t vk;
};

class VirtualKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTest, SdlKeysMapToWindowsVirtualKeyCodes) {
  EXPECT_EQ(VirtualKeyFromSdl(GetParam().sym, GetParam().scan), GetParam().vk);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTest,
    ::testing::Values(
        KeyCase{SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
        KeyCase{SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        KeyCase{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27}, KeyCase{SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
        KeyCase{SDLK_LEFT, SDL_SCANCODE_LEFT, 37}, KeyCase{SDLK_UP, SDL_SCANCODE_UP, 38},
        KeyCase{SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39}, KeyCase{SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        KeyCase{SDLK_TAB, SDL_SCANCODE_TAB, 9}, KeyCase{SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
        KeyCase{SDLK_a, SDL_SCANCODE_A, 'A'}, KeyCase{SDLK_z, SDL_SCANCODE_Z, 'Z'},
        KeyCase{SDLK_0, SDL_SCANCODE_0, '0'}, KeyCase{SDLK_9, SDL_SCANCODE_9, '9'},
        KeyCase{SDLK_F1, SDL_SCANCODE_F1, 112}, KeyCase{SDLK_F12, SDL_SCANCODE_F12, 123},
        KeyCase{SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
        KeyCase{SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16}, KeyCase{SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17},
        KeyCase{SDLK_RALT, SDL_SCANCODE_RALT, 18}, KeyCase{SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33},
        KeyCase{SDLK_DELETE, SDL_SCANCODE_DELETE, 46}, KeyCase{SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
        KeyCase{SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
        KeyCase{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
        KeyCase{SDLK_COMMA, SDL_SCANCODE_COMMA, 188},
        // A letter of a non-Latin layout: the key at the position of 'F'.
        KeyCase{0x0430, SDL_SCANCODE_F, 'F'}));

// ---- windows ----

using WindowTest = SdlFixture;

TEST_F(WindowTest, MonitorsAreTheScreenInPixelsWithThePrimaryFirst) {
  const auto monitors = windows_->Monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].bounds.left, 0);
  EXPECT_EQ(monitors[0].bounds.top, 0);
  EXPECT_EQ(monitors[0].bounds.right, kScreenWidth);
  EXPECT_EQ(monitors[0].bounds.bottom, kScreenHeight);
  EXPECT_TRUE(monitors[0].primary);
}

class WindowPlacementTest : public SdlFixture, public ::testing::WithParamInterface<PixelRect> {};

TEST_P(WindowPlacementTest, ATopWindowIsCreatedHiddenAtItsRectangleAndPresentsItsSurface) {
  const PixelRect r = GetParam();
  auto window = windows_->CreateTopWindow(r);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Visible());
  window->Show();
  Settle();
  EXPECT_TRUE(window->Visible());
  const PixelRect x = XGeometry(window->Handle());
  EXPECT_EQ(x.left, r.left);
  EXPECT_EQ(x.top, r.top);
  EXPECT_EQ(x.right, r.right);
  EXPECT_EQ(x.bottom, r.bottom);

  const SurfaceView s = window->Surface();
  ASSERT_EQ(s.width, r.right - r.left);
  ASSERT_EQ(s.height, r.bottom - r.top);
  EXPECT_EQ(s.stride % 4, 0);
  EXPECT_GE(s.stride, s.width * 3);

  // Bytes blue, green, red: a colour with three different channels shows each in place.
  const Rgb orange{0xE0, 0x80, 0x20};
  Fill(s, {0, 0, s.width, s.height}, orange);
  window->Present(nullptr);
  // A frame may reach the screen in bands of rows, top first: its last pixel shows last.
  EXPECT_TRUE(ScreenShows(r.right - 1, r.bottom - 1, orange));
  EXPECT_EQ(ScreenPixel(r.left + 1, r.top + 1), orange);

  // A dirty rectangle brings its pixels and leaves the rest as it was on screen.
  const Rgb teal{0x10, 0x90, 0xA0};
  Fill(s, {0, 0, s.width, s.height}, teal);
  const PixelRect dirty{10, 20, 30, 40};
  window->Present(&dirty);
  EXPECT_TRUE(ScreenShows(r.left + 29, r.top + 39, teal));
  EXPECT_EQ(ScreenPixel(r.left + 10, r.top + 20), teal);
  EXPECT_EQ(ScreenPixel(r.left + 30, r.top + 39), orange);
  EXPECT_EQ(ScreenPixel(r.left + 29, r.top + 40), orange);
  EXPECT_EQ(ScreenPixel(r.left + 9, r.top + 20), orange);

  window->Hide();
  Settle();
  EXPECT_FALSE(window->Visible());
}

INSTANTIATE_TEST_SUITE_P(Rectangles, WindowPlacementTest,
                         ::testing::Values(PixelRect{0, 0, kScreenWidth, kScreenHeight},
                                           PixelRect{100, 50, 740, 410}));

TEST_F(WindowTest, AResizedWindowGetsASurfaceOfItsNewSizeAndShowsAllOfItsFirstFrame) {
  auto window = windows_->CreateTopWindow({0, 0, 400, 300});
  ASSERT_NE(window, nullptr);
  window->Show();
  Settle();
  const Rgb orange{0xE0, 0x80, 0x20};
  SurfaceView s = window->Surface();
  Fill(s, {0, 0, s.width, s.height}, orange);
  window->Present(nullptr);
  ASSERT_TRUE(ScreenShows(399, 299, orange));

  // Larger, then smaller: each time the frame takes the window's new size, and the first
  // frame presented after the change reaches every edge even when only a small dirty
  // rectangle is named (the screen's copy of the window is new).
  for (const PixelRect& r : {PixelRect{0, 0, 900, 500}, PixelRect{0, 0, 250, 640}}) {
    SCOPED_TRACE(r.right);
    window->SetBounds(r);
    s = window->Surface();
    ASSERT_EQ(s.width, r.right);
    ASSERT_EQ(s.height, r.bottom);
    const Rgb teal{0x10, 0x90, 0xA0 + r.right % 7};
    Fill(s, {0, 0, s.width, s.height}, teal);
    const PixelRect dirty{0, 0, 2, 2};
    window->Present(&dirty);
    EXPECT_TRUE(ScreenShows(r.right - 1, r.bottom - 1, teal));
    EXPECT_EQ(ScreenPixel(0, r.bottom - 1), teal);
    EXPECT_EQ(ScreenPixel(r.right - 1, 0), teal);
    // Outside the window: the black root.
    EXPECT_EQ(ScreenPixel(r.right, 0), (Rgb{0, 0, 0}));
  }
}

// A colour of its own for every pixel of a row (x up to 4095), so that a pixel put in
// another's place shows.
Rgb PatternAt(int x, int y) {
  return {(x * 7 + y) & 0xFF, (x >> 4) * 13 & 0xFF, (x ^ (y * 5)) & 0xFF};
}

// Widths around the lengths a row is copied in, and dirty rectangles that start and end
// at odd columns.
struct RowCase {
  int width;
  PixelRect dirty;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << "width " << c.width << ", dirty (" << c.dirty.left << "," << c.dirty.top << ")-("
      << c.dirty.right << "," << c.dirty.bottom << ")";
}

class RowTest : public SdlFixture, public ::testing::WithParamInterface<RowCase> {
 protected:
  // The screen's pixels of row y from x, w of them.
  std::vector<Rgb> ScreenRow(int x, int y, int w) {
    std::vector<Rgb> row;
    for (int i = 0; i < w; ++i) row.push_back(ScreenPixel(x + i, y));
    return row;
  }
};

TEST_P(RowTest, EveryPixelReachesTheScreenInItsPlaceAndADirtyRectangleOnlyItsOwn) {
  const RowCase c = GetParam();
  const PixelRect r{40, 30, 40 + c.width, 30 + 12};
  auto window = windows_->CreateTopWindow(r);
  ASSERT_NE(window, nullptr);
  window->Show();
  Settle();
  const SurfaceView s = window->Surface();
  ASSERT_EQ(s.width, c.width);
  auto paint = [&](int shift) {
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) Fill(s, {x, y, x + 1, y + 1}, PatternAt(x + shift, y));
    }
  };
  paint(0);
  window->Present(nullptr);
  ASSERT_TRUE(ScreenShows(r.right - 1, r.top + 5, PatternAt(c.width - 1, 5)));
  for (int y : {0, 5, 11}) {
    const std::vector<Rgb> row = ScreenRow(r.left, r.top + y, c.width);
    for (int x = 0; x < c.width; ++x) ASSERT_EQ(row[x], PatternAt(x, y)) << x << "," << y;
  }

  // The next frame differs everywhere; only the dirty rectangle of it may show.
  paint(1);
  window->Present(&c.dirty);
  const int y = c.dirty.top;
  ASSERT_TRUE(ScreenShows(r.left + c.dirty.left, r.top + y, PatternAt(c.dirty.left + 1, y)));
  for (int row_y : {c.dirty.top - 1, c.dirty.top, c.dirty.bottom - 1, c.dirty.bottom}) {
    if (row_y < 0 || row_y >= s.height) continue;
    const std::vector<Rgb> row = ScreenRow(r.left, r.top + row_y, c.width);
    for (int x = 0; x < c.width; ++x) {
      const bool inside =
          x >= c.dirty.left && x < c.dirty.right && row_y >= c.dirty.top && row_y < c.dirty.bottom;
      ASSERT_EQ(row[x], PatternAt(x + (inside ? 1 : 0), row_y)) << x << "," << row_y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, RowTest,
                         ::testing::Values(RowCase{16, {0, 0, 16, 12}}, RowCase{17, {1, 2, 16, 3}},
                                           RowCase{301, {7, 4, 44, 9}},
                                           RowCase{1203, {333, 0, 1203, 12}}));

// Frames presented back to back, each only a band that overlaps the band before: the
// server copies a frame, band of rows by band, while the next one is composed and
// converted, and every band must end with the colour of the last frame that named it,
// in its place, and nothing outside the bands may change. By the window's own Present
// and by a presenter with bands of 7 rows on the same window (the 180 rows of a band are
// then 25 bands and a last one of 5 rows, each put while the bands before are in flight).
class SuccessionTest : public SdlFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SuccessionTest, FramesInQuickSuccessionReachTheScreenInOrderEachWithOnlyItsOwnArea) {
  constexpr int kWidth = 640, kHeight = 200, kFrames = 40, kStep = kWidth / kFrames;
  auto window = windows_->CreateTopWindow({0, 0, kWidth, kHeight});
  ASSERT_NE(window, nullptr);
  window->Show();
  Settle();
  const SurfaceView s = window->Surface();
  std::unique_ptr<X11ShmPresenter> banded;
  if (GetParam() > 0) {
    banded = X11ShmPresenter::Create(display_, window->Handle(), GetParam());
    ASSERT_NE(banded, nullptr);
  }
  auto present = [&](const PixelRect* area) {
    if (!banded) return window->Present(area);
    ASSERT_TRUE(banded->Present(s.data, s.stride, s.width, s.height,
                                area ? *area : PixelRect{0, 0, s.width, s.height}));
  };
  const Rgb background{0x20, 0x40, 0x60};
  Fill(s, {0, 0, kWidth, kHeight}, background);
  present(nullptr);
  ASSERT_TRUE(ScreenShows(kWidth - 1, kHeight - 1, background));

  auto colour = [](int frame) { return Rgb{frame * 6, 255 - frame * 5, (frame * 37) & 0xFF}; };
  for (int i = 0; i < kFrames; ++i) {
    // The whole frame changes; only the band is named dirty. Bands are two steps wide
    // (the last one step), so each covers half of the one before.
    Fill(s, {0, 0, kWidth, kHeight}, colour(i));
    const PixelRect band{i * kStep, 10, std::min(kWidth, (i + 2) * kStep), kHeight - 10};
    present(&band);
  }
  ASSERT_TRUE(ScreenShows(kWidth - 1, kHeight - 11, colour(kFrames - 1)));
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    for (int x : {i * kStep, (i + 1) * kStep - 1}) {
      EXPECT_EQ(ScreenPixel(x, 10), colour(i)) << x;
      EXPECT_EQ(ScreenPixel(x, kHeight / 2), colour(i)) << x;
      EXPECT_EQ(ScreenPixel(x, kHeight - 11), colour(i)) << x;
      EXPECT_EQ(ScreenPixel(x, 9), background) << x;
      EXPECT_EQ(ScreenPixel(x, kHeight - 10), background) << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, SuccessionTest, ::testing::Values(0, 7), [](const auto& info) {
  return info.param ? std::to_string(info.param) + "Rows" : std::string("WindowsOwn");
});

// While another client holds the server (a grab: none of our requests is served, no
// copy ends), presenting goes on without waiting for the server more than a moment a
// frame; once the server is free the screen shows the last frame.
TEST_F(WindowTest, PresentingDoesNotHangWhileTheServerServesNobodyElse) {
  auto window = windows_->CreateTopWindow({0, 0, 320, 240});
  ASSERT_NE(window, nullptr);
  window->Show();
  Settle();
  const SurfaceView s = window->Surface();
  Fill(s, {0, 0, s.width, s.height}, {0, 0, 0xFF});
  window->Present(nullptr);
  ASSERT_TRUE(ScreenShows(319, 239, (Rgb{0, 0, 0xFF})));

  XGrabServer(display_);
  XSync(display_, False);
  const auto start = Clock::now();
  constexpr int kFrames = 6;
  for (int i = 1; i <= kFrames; ++i) {
    Fill(s, {0, 0, s.width, s.height}, {i * 40, 0x80, 0});
    window->Present(nullptr);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  XUngrabServer(display_);
  XSync(display_, False);
  // A hang shows as many seconds; a short wait a frame is allowed.
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(ScreenShows(319, 239, (Rgb{kFrames * 40, 0x80, 0})));
  EXPECT_EQ(ScreenPixel(0, 0), (Rgb{kFrames * 40, 0x80, 0}));
}

// While the server copies nothing (another client grabs it), the puts of a frame stay
// in flight: a frame on other rows goes out at once, and a frame on rows still in flight
// waits for them, up to the bound, before it writes them. Once the server is free, each
// row shows the last frame that named it.
TEST_F(WindowTest, AFrameWaitsOnlyForTheRowsInFlightThatItWouldOverwrite) {
  constexpr int kWidth = 320, kHeight = 240;
  auto window = windows_->CreateTopWindow({0, 0, kWidth, kHeight});
  ASSERT_NE(window, nullptr);
  window->Show();
  Settle();
  const SurfaceView s = window->Surface();
  auto presenter = X11ShmPresenter::Create(display_, window->Handle(), 16);
  ASSERT_NE(presenter, nullptr);
  // Presents `area` of a frame of colour c; answers the seconds Present took.
  auto present = [&](Rgb c, PixelRect area) {
    Fill(s, {0, 0, kWidth, kHeight}, c);
    const auto start = Clock::now();
    EXPECT_TRUE(presenter->Present(s.data, s.stride, s.width, s.height, area));
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const Rgb first{0x10, 0x20, 0x30}, top{0xE0, 0x40, 0x00}, bottom{0x00, 0xA0, 0x50},
      middle{0x70, 0x00, 0xF0};
  present(first, {0, 0, kWidth, kHeight});
  ASSERT_TRUE(ScreenShows(kWidth - 1, kHeight - 1, first));

  XGrabServer(display_);
  XSync(display_, False);
  const double bound = X11ShmPresenter::kCompletionWaitMs / 1000.0;
  // Rows 0-99 (bands of 16 rows and a last one of 4), then rows 120-239: nothing of the
  // first is in the way of the second.
  present(top, {0, 0, kWidth, 100});
  EXPECT_LT(present(bottom, {0, 120, kWidth, kHeight}), bound / 2);
  // Rows 50-149 overlap both: written only after the bound, the server being held.
  EXPECT_GE(present(middle, {0, 50, kWidth, 150}), bound);
  XUngrabServer(display_);
  XSync(display_, False);

  ASSERT_TRUE(ScreenShows(kWidth - 1, 149, middle));
  const struct {
    int y;
    Rgb c;
  } rows[] = {{0, top},      {49, top},     {50, middle},  {99, middle},
              {100, middle}, {149, middle}, {150, bottom}, {239, bottom}};
  for (const auto& row : rows) {
    for (int x : {0, kWidth / 2, kWidth - 1}) {
      EXPECT_EQ(ScreenPixel(x, row.y), row.c) << x << "," << row.y;
    }
  }
}

TEST_F(WindowTest, CreateChildWindowAnswersNullForAWindowThatDoesNotExist) {
  EXPECT_EQ(windows_->CreateChildWindow(0), nullptr);
  EXPECT_EQ(windows_->CreateChildWindow(0x3ffffff), nullptr);
  EXPECT_EQ(windows_->CreateChildWindow(-5), nullptr);
}

TEST_F(WindowTest, AChildOfAForeignWindowFillsItAndPresentsInIt) {
  // A window of another client, as a screen-saver daemon or a preview area gives one.
  const ::Window foreign = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 300, 200, 320,
                                               240, 0, 0, WhitePixel(display_, 0));
  XMapWindow(display_, foreign);
  XSync(display_, False);
  auto child = windows_->CreateChildWindow(static_cast<WindowHandle>(foreign));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Handle(), static_cast<WindowHandle>(foreign));
  Settle();
  const SurfaceView s = child->Surface();
  ASSERT_EQ(s.width, 320);
  ASSERT_EQ(s.height, 240);
  const Rgb green{0x30, 0xC0, 0x50};
  Fill(s, {0, 0, s.width, s.height}, green);
  child->Present(nullptr);
  EXPECT_TRUE(ScreenShows(300 + 319, 200 + 239, green));
  EXPECT_EQ(ScreenPixel(301, 201), green);
  EXPECT_EQ(ScreenPixel(299, 199), (Rgb{0, 0, 0})) << "nothing drawn outside the window";
  child.reset();
  // The foreign window is its owner's: it still exists.
  XWindowAttributes a{};
  EXPECT_NE(XGetWindowAttributes(display_, foreign, &a), 0);
  XDestroyWindow(display_, foreign);
  XSync(display_, False);
}

TEST_F(WindowTest, TheCursorIsHiddenAndShownOverOurWindow) {
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display_, &event_base, &error_base)) GTEST_SKIP() << "no XFIXES";
  auto window = ShownScreenWindow();
  ASSERT_NE(window, nullptr);
  XTestFakeMotionEvent(display_, -1, 640, 360, 0);
  XSync(display_, False);
  // Any visible pixel in the image of the cursor on screen.
  auto cursor_visible = [&] {
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image) return false;
    bool any = false;
    for (int i = 0; i < image->width * image->height; ++i) any |= (image->pixels[i] >> 24) != 0;
    XFree(image);
    return any;
  };
  Settle();
  ASSERT_TRUE(cursor_visible());
  windows_->ShowCursor(false);
  EXPECT_TRUE(PumpUntil([&] { return !cursor_visible(); }));
  windows_->ShowCursor(true);
  EXPECT_TRUE(PumpUntil(cursor_visible));
}

// ---- input ----

class InputTest : public SdlFixture {
 protected:
  void SetUp() override {
    SdlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = ShownScreenWindow();
    ASSERT_NE(window_, nullptr);
    // Keys go to the focused window, as a window manager would give it.
    XTestFakeMotionEvent(display_, -1, 5, 5, 0);
    XSetInputFocus(display_, static_cast<::Window>(window_->Handle()), RevertToPointerRoot,
                   CurrentTime);
    Settle();
    loop_->SetInputHook([this](const InputEvent& e) {
      seen_.push_back(e);
      return swallow_;
    });
  }

  // Waits for the first event of this kind and answers it.
  std::optional<InputEvent> Next(InputKind kind) {
    std::optional<InputEvent> found;
    PumpUntil([&] {
      for (const auto& e : seen_) {
        if (e.kind == kind) found = e;
        if (found) return true;
      }
      return false;
    });
    return found;
  }

  void TapKey(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }

  void ClickButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }

  std::unique_ptr<Window> window_;
  std::vector<InputEvent> seen_;
  bool swallow_ = false;
};

TEST_F(InputTest, PointerMotionReachesTheHookWithItsScreenPosition) {
  seen_.clear();
  XTestFakeMotionEvent(display_, -1, 200, 300, 0);
  XSync(display_, False);
  ASSERT_TRUE(PumpUntil([&] {
    return !seen_.empty() && seen_.back().kind == InputKind::kMouseMove && seen_.back().x == 200;
  }));
  EXPECT_EQ(seen_.back().y, 300);
  EXPECT_EQ(seen_.back().window, window_->Handle());
}

struct ButtonCase {
  unsigned x_button;
  InputKind kind;
};

class ButtonTest : public InputTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, ButtonsReachTheHookAsTheirKind) {
  XTestFakeMotionEvent(display_, -1, 400, 100, 0);
  XSync(display_, False);
  Settle();
  seen_.clear();
  ClickButton(GetParam().x_button);
  auto e = Next(GetParam().kind);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->x, 400);
  EXPECT_EQ(e->y, 100);
  for (const auto& s : seen_) {
    if (s.kind != InputKind::kMouseMove) {
      EXPECT_EQ(s.kind, GetParam().kind);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(XButtons, ButtonTest,
                         ::testing::Values(ButtonCase{1, InputKind::kLeftButtonDown},
                                           ButtonCase{3, InputKind::kRightButtonDown},
                                           ButtonCase{2, InputKind::kOtherButtonDown},
                                           ButtonCase{8, InputKind::kOtherButtonDown},
                                           ButtonCase{4, InputKind::kWheel},
                                           ButtonCase{5, InputKind::kWheel}));

struct XKeyCase {
  KeySym sym;
  std::int32_t vk;
};

class KeyTest : public InputTest, public ::testing::WithParamInterface<XKeyCase> {};

TEST_P(KeyTest, KeysReachTheHookWithTheirVirtualKeyCode) {
  seen_.clear();
  TapKey(GetParam().sym);
  auto e = Next(InputKind::kKeyDown);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->key, GetParam().vk);
  EXPECT_EQ(e->window, window_->Handle());
}

INSTANTIATE_TEST_SUITE_P(XKeys, KeyTest,
                         ::testing::Values(XKeyCase{XK_Escape, 27}, XKeyCase{XK_a, 'A'},
                                           XKeyCase{XK_Return, 13}, XKeyCase{XK_Left, 37},
                                           XKeyCase{XK_Down, 40}, XKeyCase{XK_space, 32},
                                           XKeyCase{XK_7, '7'}, XKeyCase{XK_F5, 116},
                                           XKeyCase{XK_Shift_L, 16}));

TEST_F(InputTest, ASwallowingHookKeepsReceivingAndAnEmptyHookIsRemoved) {
  swallow_ = true;
  seen_.clear();
  TapKey(XK_Escape);
  TapKey(XK_b);
  ASSERT_TRUE(PumpUntil([&] {
    int keys = 0;
    for (const auto& e : seen_) keys += e.kind == InputKind::kKeyDown;
    return keys == 2;
  }));
  loop_->SetInputHook({});
  seen_.clear();
  TapKey(XK_c);
  Settle();
  EXPECT_TRUE(seen_.empty());
}

// ---- the native platform ----

TEST(NativePlatformTest, HoldsEveryServiceAndNoPasswordServices) {
  Platform p = CreateNativePlatform(0, nullptr);
  testing::ExpectEveryService(p);
  ASSERT_NE(p.passwords, nullptr);
  EXPECT_EQ(p.passwords->VerifyScreenSavePassword("", 0), PasswordServices::Verdict::kNoService);
  p.passwords->ChangeScreenSavePassword("", 0);  // nothing to do, nothing to fail
}

}  // namespace
}  // namespace velora::platform::posix
