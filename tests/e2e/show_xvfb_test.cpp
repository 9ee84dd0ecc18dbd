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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/music_fixtures.h"
#include "support/spawn.h"
#include "support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using velora::testing::HttpReply;
using velora::testing::HttpServer;
using velora::testing::Running;
using velora::testing::ScreenPixel;
using velora::testing::ScreenPixels;
using velora::testing::Spawn;
using velora::testing::WaitFor;
using velora::testing::WaitForScreenPixel;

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

  unsigned long Pixel(int x, int y) { return ScreenPixel(dpy_, x, y); }
  bool WaitForPixel(int x, int y, unsigned long a, unsigned long b,
                    std::chrono::milliseconds limit) {
    return WaitForScreenPixel(dpy_, x, y, {a, b}, limit);
  }
  std::vector<unsigned long> Pixels(int x, int y, int w, int h) {
    return ScreenPixels(dpy_, x, y, w, h);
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

  // The frames go to the screen as a 2D program's do: no OpenGL library is loaded for
  // them (on a machine without graphics hardware it would emulate one on the processor).
  std::ifstream maps("/proc/" + std::to_string(show) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : {"libGL", "libEGL", "libLLVM", "_dri.so", "libgallium"}) {
      EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
  }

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

// ---- A folder of pictures and the navigation keys ------------------------------------

// A saver pointed at a folder shows its pictures and those of its sub-folders; with the
// navigation keys Space holds the picture over several intervals, Right shows the next
// one and Left the one before, and any other key ends the show.
TEST_F(ShowOnXvfb, AFolderWithTheNavigationKeys) {
  fs::create_directories(root_ / "pics" / "sub");
  fs::rename(root_ / "red.ppm", root_ / "pics" / "a-red.ppm");
  fs::rename(root_ / "blue.ppm", root_ / "pics" / "sub" / "b-blue.ppm");
  WritePpm(root_ / "pics" / "notes.txt", 800, 600, 30, 220, 30);  // no picture by its name
  {
    std::ofstream out(root_ / "e2e.002");
    out << "[Set]\nImageInterval=2\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
           "PlayMusic=0\nMouseMove=0\nMousePress=1\nKeyboardPress=1\nNavigationKeys=1\n"
           "[Pictures]\n"
        << (root_ / "pics").string() << "/=1\n";
  }
  constexpr unsigned long kRed = 0xDC1E1E, kBlue = 0x1E1EDC;
  const pid_t show = Spawn({program_.string(), "/s"});
  ASSERT_TRUE(WaitForPixel(400, 300, kRed, kRed, 15s)) << std::hex << Pixel(400, 300);
  Xdotool("key space");
  // Paused: the red picture stays for more than two intervals.
  const auto until = std::chrono::steady_clock::now() + 4500ms;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(Pixel(400, 300), kRed);
    std::this_thread::sleep_for(20ms);
  }
  // Right: the sub-folder's blue picture, through its transition; the pause goes on.
  Xdotool("key Right");
  EXPECT_TRUE(WaitForPixel(400, 300, kBlue, kBlue, 3s)) << std::hex << Pixel(400, 300);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Pixel(400, 300), kBlue);
  // Left: the red one again.
  Xdotool("key Left");
  EXPECT_TRUE(WaitForPixel(400, 300, kRed, kRed, 3s)) << std::hex << Pixel(400, 300);
  // Resumed, the show goes on by itself; the text file never shows.
  Xdotool("key space");
  EXPECT_TRUE(WaitForPixel(400, 300, kBlue, kBlue, 8s)) << std::hex << Pixel(400, 300);
  EXPECT_TRUE(WaitForPixel(400, 300, kRed, kRed, 8s)) << std::hex << Pixel(400, 300);
  EXPECT_TRUE(Running(show));
  Xdotool("key a");
  EXPECT_EQ(WaitFor(show, 10s), 0);
}

// ---- Music in a packed saver --------------------------------------------------------

// A packed saver plays its MP3 through the decoder library it carries: the sound card is
// SDL's disk driver, whose file holds what would be heard. The show goes on throughout.
TEST_F(ShowOnXvfb, APackedSaverPlaysItsMusicThroughTheDecoderItCarries) {
  const velora::testing::MusicFixture& f = velora::testing::kMusicFixtures[0];
  fs::copy_file(velora::testing::MusicFixturePath(std::string(f.name) + ".mp3"),
                root_ / "track.mp3");
  {
    std::ofstream out(root_ / "music.ini");
    out << "[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
           "OnlyEscKeyExit=1\nPlayMusic=1\nLoopMusic=0\n[Pictures]\n"
        << (root_ / "red.ppm").string() << "=1\n[Music]\n"
        << (root_ / "track.mp3").string() << "=1\n";
  }
  const std::string command = std::string("\"") + VELORA_TOOL_PATH + "\" pack --template \"" +
                              VELORA_SAVER_PATH + "\" --settings \"" +
                              (root_ / "music.ini").string() + "\" --out \"" +
                              (root_ / "music.scr").string() + "\" >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  // The saver's folder holds no decoder library: only the package's copy can play.
  fs::remove(root_ / "track.mp3");
  ASSERT_FALSE(fs::exists(root_ / "mpegdll.so"));

  const fs::path capture = root_ / "heard.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  const pid_t show = Spawn({(root_ / "music.scr").string(), "/s"});
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_TRUE(WaitForPixel(400, 300, 0xDC1E1E, 0xDC1E1E, 15s)) << std::hex << Pixel(400, 300);

  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> expected;
  std::string library;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    if (library.empty()) {
      std::ifstream maps("/proc/" + std::to_string(show) + "/maps");
      for (std::string line; std::getline(maps, line);) {
        if (line.find("mpegdll.so") != std::string::npos) library = line.substr(line.find('/'));
      }
    }
    heard = velora::testing::Samples(velora::testing::ReadBytes(capture.string()));
    if (velora::testing::LineUpCapture(f, heard, expected) && !library.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  // The library taken out of the package into the run's own package folder.
  EXPECT_EQ(library, (root_ / "runtime" / "Velora" / std::to_string(show) / "mpegdll.so").string());
  // Only the library itself is left there, not the piece's scratch copy.
  EXPECT_TRUE(fs::exists(library));
  EXPECT_FALSE(fs::exists(library + "~"));
  ASSERT_EQ(heard.size(), expected.size()) << "too little was heard";
  EXPECT_LE(velora::testing::MaxDifference(heard, expected), 1);

  // The track has ended (no loop); the show goes on with its picture.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(Running(show));
  EXPECT_EQ(Pixel(400, 300), 0xDC1E1Eu);
  Xdotool("key Escape");
  EXPECT_EQ(WaitFor(show, 10s), 0);
}

// ---- The news overlay in a packed saver --------------------------------------------

class NewsOnXvfb : public ShowOnXvfb {
 protected:
  static constexpr unsigned long kGrey = 0x808080;
  // Black at 190 of 255 over the grey picture.
  static constexpr unsigned long kNewsBlack = 0x212121;

  // Packs a saver whose one picture is grey, with the news overlay on and one feed.
  void PackNewsSaver(const std::string& feed_url) {
    WritePpm(root_ / "grey.ppm", 800, 600, 0x80, 0x80, 0x80);
    {
      std::ofstream out(root_ / "news.ini");
      out << "[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
             "PlayMusic=0\nOnlyEscKeyExit=1\nUseFeed=1\nRandomFeed=0\nBlogInterval=600\n"
             "[Pictures]\n"
          << (root_ / "grey.ppm").string() << "=1\n[feeds]\nNews=" << feed_url << "\n";
    }
    const std::string command = std::string("\"") + VELORA_TOOL_PATH + "\" pack --template \"" +
                                VELORA_SAVER_PATH + "\" --settings \"" +
                                (root_ / "news.ini").string() + "\" --out \"" +
                                (root_ / "news.scr").string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    fs::permissions(root_ / "news.scr", fs::perms::owner_all);
  }

  // The news window: the bounding box of the pixels of the blended black in the screen's
  // left part (it lies within 10 .. 60 pixels of the left edge).
  struct Box {
    int left = 10000, top = 10000, right = -1, bottom = -1;
    int bright = 0;  // pixels of text inside it
  };
  Box FindNewsWindow() {
    Box box;
    const std::vector<unsigned long> p = Pixels(0, 0, 400, 600);
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 400; ++x) {
        if (p[static_cast<std::size_t>(y) * 400 + x] != kNewsBlack) continue;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    for (int y = std::max(0, box.top); y < box.bottom; ++y)
      for (int x = std::max(0, box.left); x < box.right; ++x)
        if ((p[static_cast<std::size_t>(y) * 400 + x] & 0xFF) >= 0xC0) ++box.bright;
    return box;
  }

  HttpServer server_;
};

TEST_F(NewsOnXvfb, APackedSaverShowsTheHeadlinesOverThePicture) {
  HttpReply feed;
  feed.body =
      "<rss version=\"2.0\"><channel><title>Loopback news</title>"
      "<item><title>WWWWWWWWWW first headline</title><link>https://a.example/</link></item>"
      "<item><title>Second headline</title><link>https://b.example/</link></item>"
      "</channel></rss>";
  server_.Serve("/feed.xml", feed);
  PackNewsSaver(server_.Url("/feed.xml"));
  const pid_t show = Spawn({(root_ / "news.scr").string(), "/s"});
  ASSERT_TRUE(WaitForPixel(400, 300, kGrey, kGrey, 15s)) << std::hex << Pixel(400, 300);
  // The first feed comes 2 s after the start, and fades in within a second.
  Box box;
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < end) {
    box = FindNewsWindow();
    if (box.right - box.left == 235 && box.bottom - box.top == 60 + 24 * 2) break;
    std::this_thread::sleep_for(100ms);
  }
  // 800 / 3.4 pixels wide, 60 + 24 per item high, 10 to 19 pixels from the left edge.
  EXPECT_EQ(box.right - box.left, 235);
  EXPECT_EQ(box.bottom - box.top, 108);
  EXPECT_GE(box.left, 10);
  EXPECT_LT(box.left, 20);
  // The picture around it, the headlines' bright text inside it.
  EXPECT_EQ(Pixel(box.right, box.top), kGrey);
  EXPECT_EQ(Pixel(box.left - 1, box.bottom - 1), kGrey);
  EXPECT_GT(box.bright, 100);
  EXPECT_TRUE(Running(show));
  Xdotool("key Escape");
  EXPECT_EQ(WaitFor(show, 10s), 0);
}

TEST_F(NewsOnXvfb, EscEndsTheShowWhileADownloadHangs) {
  HttpReply silent;
  silent.kind = HttpReply::Kind::kNeverAnswer;
  server_.Serve("/hang.xml", silent);
  PackNewsSaver(server_.Url("/hang.xml"));
  const pid_t show = Spawn({(root_ / "news.scr").string(), "/s"});
  ASSERT_TRUE(WaitForPixel(400, 300, kGrey, kGrey, 15s));
  // The download starts 2 s after the show and never ends.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(server_.requests().empty());
  EXPECT_TRUE(Running(show));
  const auto start = std::chrono::steady_clock::now();
  Xdotool("key Escape");
  EXPECT_EQ(WaitFor(show, 10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
