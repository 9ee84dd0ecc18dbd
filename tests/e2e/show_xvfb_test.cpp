// The real saver program running its show on a private X server (Xvfb), driven with
// xdotool as a user would drive it.
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using velora::testing::Running;
using velora::testing::Spawn;
using velora::testing::WaitFor;

void WritePpm(const fs::path& file, int w, int h, unsigned char r, unsigned char g,
              unsigned char b) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int i = 0; i < w * h; ++i)
    out.put(static_cast<char>(r)).put(static_cast<char>(g)).put(static_cast<char>(b));
}

class ShowOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    root_ =
        fs::temp_directory_path() / ("velora-show-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    for (int n = 40 + static_cast<int>(std::random_device{}() % 400);; ++n) {
      display_ = ":" + std::to_string(n);
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
          !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        break;
    }
    xvfb_ = Spawn({"/usr/bin/Xvfb", display_, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    setenv("DISPLAY", display_.c_str(), 1);
    for (int i = 0; i < 100 && !dpy_; ++i) {
      std::this_thread::sleep_for(50ms);
      dpy_ = XOpenDisplay(display_.c_str());
    }
    ASSERT_NE(dpy_, nullptr) << "Xvfb did not start";

    // An unpackaged saver: the program beside its settings file and pictures.
    program_ = root_ / "e2e.scr";
    fs::copy_file(VELORA_SAVER_PATH, program_);
    fs::permissions(program_, fs::perms::owner_all);
    WritePpm(root_ / "red.ppm", 800, 600, 220, 30, 30);
    WritePpm(root_ / "blue.ppm", 800, 600, 30, 30, 220);
  }

  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void WriteSettings(const std::string& exits) {
    std::ofstream out(root_ / "e2e.002");
    out << "[Set]\nImageInterval=1\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\nPlayMusic=0\n"
        << exits << "\n[Pictures]\n"
        << (root_ / "red.ppm").string() << "=1\n"
        << (root_ / "blue.ppm").string() << "=1\n";
  }

  // The colour of a screen pixel as 0xRRGGBB.
  unsigned long Pixel(int x, int y) {
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xFFFFFF;
  }

  bool WaitForPixel(int x, int y, unsigned long a, unsigned long b,
                    std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const unsigned long p = Pixel(x, y);
      if (p == a || p == b) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  int Xdotool(const std::string& args) {
    return system(("xdotool " + args + " >/dev/null 2>&1").c_str());
  }

  fs::path root_;
  fs::path program_;
  std::string display_;
  pid_t xvfb_ = -1;
  Display* dpy_ = nullptr;
};

TEST_F(ShowOnXvfb, ShowsPicturesAndAKeyEndsIt) {
  WriteSettings("MouseMove=0\nMousePress=1\nKeyboardPress=1\n");
  const pid_t show = Spawn({program_.string(), "/s"});
  // The first picture arrives: the whole screen is the red or the blue picture.
  ASSERT_TRUE(WaitForPixel(400, 300, 0xDC1E1E, 0x1E1EDC, 15s)) << std::hex << Pixel(400, 300);
  EXPECT_TRUE(WaitForPixel(5, 5, 0xDC1E1E, 0x1E1EDC, 5s));
  EXPECT_TRUE(WaitForPixel(795, 595, 0xDC1E1E, 0x1E1EDC, 5s));

  // A second start while the show runs ends at once and leaves the show alone.
  const pid_t second = Spawn({program_.string(), "/s"});
  EXPECT_EQ(WaitFor(second, 10s), 0);
  EXPECT_TRUE(Running(show));

  // Moving the mouse does not end it (MouseMove=0); a key does.
  Xdotool("mousemove 100 100 mousemove 300 300 mousemove 500 400");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(Running(show));
  Xdotool("key a");
  EXPECT_EQ(WaitFor(show, 10s), 0);
}

TEST_F(ShowOnXvfb, OnlyEscEndsAnEscOnlyShow) {
  WriteSettings("OnlyEscKeyExit=1\n");
  const pid_t show = Spawn({program_.string(), "/s"});
  ASSERT_TRUE(WaitForPixel(400, 300, 0xDC1E1E, 0x1E1EDC, 15s));
  Xdotool("key a");
  Xdotool("click 1");
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(Running(show));
  Xdotool("key Escape");
  EXPECT_EQ(WaitFor(show, 10s), 0);
}

}  // namespace
