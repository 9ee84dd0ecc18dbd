// The saver among the Linux desktop's conventions on a private X server: inside a window
// that a screen-saver daemon or a settings window gives (-window-id, -root, /p), and over
// several monitors that split one screen (RandR monitors).
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"
#include "support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using velora::testing::PrivateXServer;
using velora::testing::Running;
using velora::testing::ScreenChannels;
using velora::testing::ScreenPixel;
using velora::testing::Spawn;
using velora::testing::WaitFor;
using velora::testing::WaitForScreenPixel;

constexpr unsigned long kRed = 0xDC1E1E;
constexpr unsigned long kBlue = 0x1E1EDC;
constexpr unsigned long kGreen = 0x00FF00;

// An 800 x 600 picture, its left half red and its right half blue.
void WriteHalves(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n800 600\n255\n";
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const unsigned long c = x < 400 ? kRed : kBlue;
      out.put(static_cast<char>(c >> 16)).put(static_cast<char>(c >> 8)).put(static_cast<char>(c));
    }
}

class DesktopTest : public ::testing::Test {
 protected:
  void StartServer(int width, int height, int depth = 24) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    root_ = fs::temp_directory_path() /
            ("velora-desktop-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    unsetenv("XSCREENSAVER_WINDOW");
    server_ = std::make_unique<PrivateXServer>(width, height, depth);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->display().c_str(), 1);
    // The server resets when its probing client leaves; it may refuse a connection
    // meanwhile. Ours stays open, so the monitors set below last the whole test.
    for (int i = 0; i < 100 && !dpy_; ++i) {
      dpy_ = XOpenDisplay(server_->display().c_str());
      if (!dpy_) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(dpy_, nullptr);
    program_ = root_ / "e2e.scr";
    fs::copy_file(VELORA_SAVER_PATH, program_);
    fs::permissions(program_, fs::perms::owner_all);
    WriteHalves(root_ / "halves.ppm");
    WriteSettings(true);
  }

  void TearDown() override {
    for (const pid_t pid : started_)
      if (Running(pid)) WaitFor(pid, 0ms);  // kills what a failed test left running
    if (dpy_) XCloseDisplay(dpy_);
    server_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  void WriteSettings(bool same_monitor) {
    std::ofstream out(root_ / "e2e.002");
    out << "[Set]\nImageInterval=60\nEffectSpeed2=1\nImageSequence=0\nuseeffects=0,\n"
        << "PlayMusic=0\nImageSameMonitor=" << (same_monitor ? 1 : 0) << "\n[Pictures]\n"
        << (root_ / "halves.ppm").string() << "=1\n";
  }

  pid_t StartSaver(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv);
    started_.push_back(pid);
    return pid;
  }

  // A mapped top-level window of ours, filled with green.
  Window MakeParent(int x, int y, int w, int h) {
    const Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, 0, kGreen);
    XMapWindow(dpy_, win);
    XSync(dpy_, False);
    return win;
  }

  unsigned long Pixel(int x, int y) { return ScreenPixel(dpy_, x, y); }

  std::array<int, 3> Channels(int x, int y) { return ScreenChannels(dpy_, x, y); }

  bool WaitForPixel(int x, int y, unsigned long color, std::chrono::milliseconds limit = 15s) {
    return WaitForScreenPixel(dpy_, x, y, {color}, limit);
  }

  // The windows on the screen (mapped children of the root).
  int ViewableTopWindows() {
    Window root_return, parent_return, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent_return, &children, &n);
    int viewable = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable) ++viewable;
    }
    if (children) XFree(children);
    return viewable;
  }

  // Splits the screen into RandR monitors (the first primary, holding the screen's
  // output) and waits until the server reports them.
  void SetMonitors(const std::vector<XRRMonitorInfo>& wanted) {
    const Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* resources = XRRGetScreenResources(dpy_, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    RROutput output = resources->outputs[0];
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      XRRMonitorInfo m = wanted[i];
      m.name = XInternAtom(dpy_, ("velora-" + std::to_string(i)).c_str(), False);
      m.primary = i == 0;
      m.automatic = False;
      m.noutput = i == 0 ? 1 : 0;
      m.outputs = i == 0 ? &output : nullptr;
      XRRSetMonitor(dpy_, root, &m);
    }
    XRRFreeScreenResources(resources);
    XSync(dpy_, False);
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(dpy_, root, True, &count);
    XRRFreeMonitors(list);
    ASSERT_EQ(count, static_cast<int>(wanted.size()));
  }

  // Sends SIGTERM and answers how long the saver took to end, or -1 ms when it did not
  // end within 5 s; `code` gets its exit code.
  std::chrono::milliseconds Terminate(pid_t pid, int& code) {
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    code = WaitFor(pid, 5s);
    if (code == -1) return -1ms;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0);
  }

  fs::path root_;
  fs::path program_;
  std::unique_ptr<PrivateXServer> server_;
  Display* dpy_ = nullptr;
  std::vector<pid_t> started_;
};

std::string Hex(Window w) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(w));
  return text;
}

struct InWindowCase {
  const char* name;
  // The arguments, with "ID" standing for the window id in hexadecimal and "DEC" in
  // decimal.
  std::vector<std::string> arguments;
};

void PrintTo(const InWindowCase& c, std::ostream* os) {
  *os << c.name;
}

class InWindowTest : public DesktopTest, public ::testing::WithParamInterface<InWindowCase> {
 protected:
  void SetUp() override { StartServer(640, 480); }
};

// The saver draws inside the window it was given and nowhere else, makes no window of its
// own on the screen, ends on SIGTERM, and ends when that window is destroyed.
TEST_P(InWindowTest, DrawsOnlyInsideTheGivenWindowAndEndsWithIt) {
  const Window parent = MakeParent(100, 80, 320, 240);
  const int windows_before = ViewableTopWindows();
  // Outside the window: the root's own pixels.
  const std::vector<std::pair<int, int>> outside{
      {50, 50}, {99, 200}, {420, 200}, {300, 320}, {600, 400}};
  std::vector<unsigned long> before;
  for (const auto& [x, y] : outside) before.push_back(Pixel(x, y));

  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a == "ID" ? Hex(parent) : a == "DEC" ? std::to_string(parent) : a);
  const pid_t saver = StartSaver(arguments);
  // The 4:3 picture fills the 320 x 240 window: red on its left half, blue on its right.
  ASSERT_TRUE(WaitForPixel(100 + 80, 80 + 120, kRed)) << std::hex << Pixel(180, 200);
  EXPECT_TRUE(WaitForPixel(100 + 240, 80 + 120, kBlue));
  EXPECT_EQ(Pixel(100 + 2, 80 + 2), kRed);
  EXPECT_EQ(Pixel(100 + 317, 80 + 237), kBlue);
  for (std::size_t i = 0; i < outside.size(); ++i)
    EXPECT_EQ(Pixel(outside[i].first, outside[i].second), before[i])
        << outside[i].first << "," << outside[i].second;
  EXPECT_EQ(ViewableTopWindows(), windows_before);
  EXPECT_TRUE(Running(saver));

  // The window goes away: the saver ends by itself.
  XDestroyWindow(dpy_, parent);
  XSync(dpy_, False);
  EXPECT_EQ(WaitFor(saver, 5s), 0);
}

TEST_P(InWindowTest, EndsOnSigterm) {
  const Window parent = MakeParent(100, 80, 320, 240);
  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a == "ID" ? Hex(parent) : a == "DEC" ? std::to_string(parent) : a);
  const pid_t saver = StartSaver(arguments);
  ASSERT_TRUE(WaitForPixel(100 + 80, 80 + 120, kRed));
  int code = 0;
  const std::chrono::milliseconds took = Terminate(saver, code);
  std::printf("SIGTERM to end: %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_GE(took.count(), 0);
  EXPECT_EQ(code, 0);
  // The window is the caller's: still there.
  XWindowAttributes a;
  EXPECT_NE(XGetWindowAttributes(dpy_, parent, &a), 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, InWindowTest,
                         ::testing::Values(InWindowCase{"window_id_hex", {"-window-id", "ID"}},
                                           InWindowCase{"window_id_decimal_long_switch",
                                                        {"--window-id", "DEC"}},
                                           InWindowCase{"preview_area", {"/p", "ID"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class DaemonTest : public DesktopTest {
 protected:
  void SetUp() override { StartServer(640, 480); }
};

TEST_F(DaemonTest, RootTakesTheWindowOfXscreensaverWindowElseTheRootWindow) {
  const Window parent = MakeParent(100, 80, 320, 240);
  setenv("XSCREENSAVER_WINDOW", Hex(parent).c_str(), 1);
  const pid_t in_window = StartSaver({"-root"});
  unsetenv("XSCREENSAVER_WINDOW");
  ASSERT_TRUE(WaitForPixel(100 + 80, 80 + 120, kRed));
  const unsigned long corner = Pixel(5, 5);
  EXPECT_NE(corner, kRed);
  int code = 0;
  EXPECT_GE(Terminate(in_window, code).count(), 0);
  EXPECT_EQ(code, 0);

  // Without the variable: the root window, 640 x 480, which the 4:3 picture fills.
  const pid_t on_root = StartSaver({"-root"});
  ASSERT_TRUE(WaitForPixel(5, 240, kRed));
  EXPECT_TRUE(WaitForPixel(635, 240, kBlue));
  EXPECT_GE(Terminate(on_root, code).count(), 0);
  EXPECT_EQ(code, 0);
}

TEST_F(DaemonTest, AWindowIdThatIsNoWindowEndsWithAReason) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-window-id", "0x7ffff0"}, {"-window-id", "window"}, {"--window-id"}}) {
    SCOPED_TRACE(arguments.back());
    const pid_t saver = StartSaver(arguments);
    EXPECT_EQ(WaitFor(saver, 10s), 1);
  }
  // A preview area that is gone already ends the preview at once, quietly.
  EXPECT_EQ(WaitFor(StartSaver({"/p", "0x7ffff0"}), 10s), 0);
}

// ---- A 16-bit screen ----------------------------------------------------------------

// On a screen of 16 bits a pixel (5 red, 6 green, 5 blue) the frame is converted to the
// window's own pixel format on its way there: each quadrant of a picture reaches the
// screen in its place with its colour, every channel within one step of the nearest the
// screen can show.
TEST_F(DesktopTest, AQuadrantPictureReachesASixteenBitScreenInItsColours) {
  StartServer(800, 600, 16);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(DefaultDepth(dpy_, DefaultScreen(dpy_)), 16);
  // Four colours whose channels all differ, so that a channel in another's place shows.
  const std::array<std::array<int, 3>, 4> colours{
      {{0xF0, 0x80, 0x20}, {0x20, 0xC8, 0x60}, {0x30, 0x40, 0xE8}, {0xA0, 0x10, 0xD0}}};
  {
    std::ofstream out(root_ / "quadrants.ppm", std::ios::binary);
    out << "P6\n800 600\n255\n";
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        for (const int c : colours[(x < 400 ? 0 : 1) + (y < 300 ? 0 : 2)])
          out.put(static_cast<char>(c));
  }
  {
    std::ofstream out(root_ / "e2e.002");
    out << "[Set]\nImageInterval=60\nEffectSpeed2=1\nImageSequence=0\nuseeffects=0,\n"
        << "PlayMusic=0\n[Pictures]\n"
        << (root_ / "quadrants.ppm").string() << "=1\n";
  }
  // The screen's channel values for 8-bit ones: 5, 6 and 5 bits.
  auto on_screen = [](const std::array<int, 3>& c) {
    return std::array<int, 3>{(c[0] * 31 + 127) / 255, (c[1] * 63 + 127) / 255,
                              (c[2] * 31 + 127) / 255};
  };
  auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 1) return false;
    return true;
  };
  const pid_t saver = StartSaver({"/s"});
  // Inside each quadrant, next to the seams and in the corners.
  const std::vector<std::pair<int, int>> points{{200, 150}, {396, 296}, {3, 3},     {600, 150},
                                                {404, 296}, {796, 3},   {200, 450}, {396, 304},
                                                {3, 596},   {600, 450}, {404, 304}, {796, 596}};
  const auto end = std::chrono::steady_clock::now() + 15s;
  auto all_shown = [&] {
    for (const auto& [x, y] : points) {
      const int q = (x < 400 ? 0 : 1) + (y < 300 ? 0 : 2);
      if (!near(Channels(x, y), on_screen(colours[q]))) return false;
    }
    return true;
  };
  while (!all_shown() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  for (const auto& [x, y] : points) {
    const int q = (x < 400 ? 0 : 1) + (y < 300 ? 0 : 2);
    const std::array<int, 3> got = Channels(x, y), want = on_screen(colours[q]);
    EXPECT_TRUE(near(got, want)) << x << "," << y << ": " << got[0] << " " << got[1] << " "
                                 << got[2] << ", want " << want[0] << " " << want[1] << " "
                                 << want[2];
  }
  int code = 0;
  EXPECT_GE(Terminate(saver, code).count(), 0);
  EXPECT_EQ(code, 0);
}

// ---- Monitors ----------------------------------------------------------------------

struct MonitorCase {
  const char* name;
  std::vector<XRRMonitorInfo> monitors;  // x, y, width, height used
};

XRRMonitorInfo Monitor(int x, int y, int w, int h) {
  XRRMonitorInfo m{};
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.mwidth = w / 4;
  m.mheight = h / 4;
  return m;
}

void PrintTo(const MonitorCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorsTest : public DesktopTest, public ::testing::WithParamInterface<MonitorCase> {
 protected:
  void SetUp() override {
    StartServer(1000, 400);
    if (!HasFatalFailure()) SetMonitors(GetParam().monitors);
  }
};

// Mirrored: monitor 0's frame stretched onto every other monitor, so each shows the red
// left half and the blue right half of the picture at its own size.
TEST_P(MonitorsTest, MirroredOnEveryMonitor) {
  const pid_t saver = StartSaver({"/s"});
  for (const XRRMonitorInfo& m : GetParam().monitors) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
    const int cy = m.y + m.height / 2;
    // Monitor 0 fits the 4:3 picture into itself; the mirrors stretch that frame, so the
    // seam between the halves lies in the middle of each monitor.
    EXPECT_TRUE(WaitForPixel(m.x + m.width / 2 - 6, cy, kRed))
        << std::hex << Pixel(m.x + m.width / 2 - 6, cy);
    EXPECT_TRUE(WaitForPixel(m.x + m.width / 2 + 6, cy, kBlue));
  }
  // Monitor 0 keeps its picture's aspect: black bars beside a 4:3 picture on a wider one.
  const XRRMonitorInfo& m0 = GetParam().monitors[0];
  const int picture_width = m0.height * 4 / 3;
  if (picture_width + 8 < m0.width) {
    EXPECT_EQ(Pixel(m0.x + 2, m0.y + m0.height / 2), 0u);
    EXPECT_EQ(Pixel(m0.x + m0.width - 3, m0.y + m0.height / 2), 0u);
  }
  int code = 0;
  EXPECT_GE(Terminate(saver, code).count(), 0);
  EXPECT_EQ(code, 0);
}

// Spanned: one window over the bounding box of the monitors (here the whole 1000 x 400
// screen), the picture fitted to it and centred: 533 x 400 from x = 233.
TEST_P(MonitorsTest, SpannedOverTheBoundingBox) {
  WriteSettings(false);
  const pid_t saver = StartSaver({"/s"});
  EXPECT_TRUE(WaitForPixel(240, 200, kRed)) << std::hex << Pixel(240, 200);
  EXPECT_TRUE(WaitForPixel(490, 200, kRed));
  EXPECT_TRUE(WaitForPixel(510, 200, kBlue));
  EXPECT_TRUE(WaitForPixel(760, 200, kBlue));
  EXPECT_EQ(Pixel(225, 200), 0u);
  EXPECT_EQ(Pixel(775, 200), 0u);
  EXPECT_EQ(Pixel(995, 395), 0u);
  int code = 0;
  EXPECT_GE(Terminate(saver, code).count(), 0);
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MonitorsTest,
    ::testing::Values(MonitorCase{"two", {Monitor(0, 0, 600, 400), Monitor(600, 0, 400, 300)}},
                      MonitorCase{"three",
                                  {Monitor(0, 0, 400, 300), Monitor(400, 0, 300, 400),
                                   Monitor(700, 100, 300, 200)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
