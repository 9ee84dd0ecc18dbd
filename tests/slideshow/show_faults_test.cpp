// Faults during a show on the headless backend: the picture folder vanishing and coming
// back, and the clock jumping forward and back. The show keeps going at its own pace,
// never races, and leaves the settings and the user's store as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/files.h"
#include "common/paths.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/memory_user_store.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/picture_runner.h"
#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kW = 32, kH = 24;
// Colours 0x00BBGGRR of the pictures.
constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF;
// Speed 2: six steps of at least 20 ms, so a change takes 1 s of interval and about
// 340 ms of transition: the first from 100 ms, the second from about 1440 ms.
constexpr std::int32_t kSpeed = 2;
constexpr int kFramesPerChange = 100 / 6 + 1;

class ShowFaultsTest : public testing::SaverFixture {
 protected:
  ShowFaultsTest() {
    windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true}});
    host::TSaverSetting& s = settings();
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = s.OnlyEscKeyExit = false;
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = kSpeed;
    s.Position = 0;
    s.AllowedEffects.reset();
    s.AllowedEffects.set(1);
    pictures_ = folder_ + "pictures" + context_.conventions().path_delimiter;
    context_.store.LoadBytes("[Set]\nImageInterval=1\n");
    settings_text_ = context_.store.SaveBytes();
  }
  ~ShowFaultsTest() override { form_.reset(); }

  void WritePictures(std::uint32_t first, std::uint32_t second) {
    fs::create_directories(files::U8Path(pictures_));
    for (const auto& [name, color] : {std::pair{"a.bmp", first}, std::pair{"b.bmp", second}})
      std::ofstream(files::U8Path(pictures_ + name), std::ios::binary)
          << testing::BmpBytes(kW, kH, color);
  }
  void Start() {
    settings().PictureList = {pictures_ + "a.bmp", pictures_ + "b.bmp"};
    form_ = std::make_unique<TFullscreenForm>(context_);
    form_->Show();
    auto& control = form_->RunScreen()->ShowControl();
    auto chained = control.OnComplete;
    control.OnComplete = [this, chained](transitions::TCustomVelorscreen& c) {
      ++changes_;
      chained(c);
    };
  }
  platform::headless::HeadlessWindow& window() {
    return static_cast<platform::headless::HeadlessWindow&>(form_->window());
  }
  std::uint32_t Shown() { return window().PresentedPixel(kW / 2, kH / 2); }
  // Runs `ms` of the virtual clock; answers the changes and the frames presented in it.
  std::pair<int, std::size_t> Run(std::uint32_t ms) {
    const int changes = changes_;
    window().ForgetPresents();
    loop().RunFor(ms);
    return {changes_ - changes, window().presents().size()};
  }
  void ExpectNothingWritten() {
    EXPECT_EQ(context_.store.SaveBytes(), settings_text_);
    EXPECT_TRUE(
        static_cast<platform::headless::MemoryUserStore&>(*platform_.user_store).keys().empty());
    EXPECT_FALSE(loop().QuitRequested());
  }

  std::string pictures_;
  std::string settings_text_;
  std::unique_ptr<TFullscreenForm> form_;
  int changes_ = 0;
};

// The folder goes between two changes: the show keeps the last picture, changing to it at
// its interval and no faster; when the folder is back, its pictures are shown again.
TEST_F(ShowFaultsTest, PictureFolderVanishingKeepsTheLastPictureUntilItComesBack) {
  WritePictures(kRed, kGreen);
  Start();
  loop().RunFor(2600);  // red, then green on the screen
  ASSERT_EQ(Shown(), kGreen);

  fs::remove_all(files::U8Path(pictures_));
  const auto [changes, frames] = Run(20000);
  EXPECT_EQ(Shown(), kGreen);
  // A change a second at most, each with one transition's frames: no racing retries.
  EXPECT_LE(changes, 20);
  EXPECT_LE(frames, static_cast<std::size_t>(20 * (kFramesPerChange + 2)));
  EXPECT_EQ(form_->RunScreen()->PictureTimer().Interval(), 1000u);

  WritePictures(kBlue, kYellow);
  bool blue = false, yellow = false;
  for (int i = 0; i < 8; ++i) {
    loop().RunFor(500);
    blue = blue || Shown() == kBlue;
    yellow = yellow || Shown() == kYellow;
  }
  EXPECT_TRUE(blue && yellow);
  ExpectNothingWritten();
}

struct JumpCase {
  const char* name;
  std::uint32_t at_ms;  // when the clock jumps, from the start of the show
  std::int64_t jump_ms;
  bool mid_transition;  // the second picture's transition runs then
};

void PrintTo(const JumpCase& c, std::ostream* os) {
  *os << c.name;
}

class ClockJumpTest : public ShowFaultsTest, public ::testing::WithParamInterface<JumpCase> {};

// The show's pace does not follow the clock: after a jump, forward or back, in the middle
// of a transition or of an interval, pictures keep changing about once a second.
TEST_P(ClockJumpTest, ShowKeepsItsPace) {
  const JumpCase& c = GetParam();
  WritePictures(kRed, kGreen);
  Start();
  // A timer of its own, so that the jump can fall inside a transition's frame loop.
  bool busy = false;
  platform::EventLoop::TimerId jump = 0;
  jump = loop().SetTimer(c.at_ms, [&] {
    loop().KillTimer(jump);
    busy = form_->RunScreen()->ShowControl().Busy();
    loop().JumpTickCount(c.jump_ms);
  });
  loop().RunFor(c.at_ms + 10);
  ASSERT_EQ(busy, c.mid_transition);
  const auto [changes, frames] = Run(20000);
  // 20 s of changes of 1 s plus a transition of a third of a second.
  EXPECT_GE(changes, 13);
  EXPECT_LE(changes, 20);
  EXPECT_LE(frames, static_cast<std::size_t>(20 * (kFramesPerChange + 2)));
  EXPECT_TRUE(Shown() == kRed || Shown() == kGreen);
  ExpectNothingWritten();
}

constexpr std::int64_t kHour = 3600 * 1000;
INSTANTIATE_TEST_SUITE_P(
    Jumps, ClockJumpTest,
    ::testing::Values(JumpCase{"ForwardAnHourBetweenChanges", 2000, kHour, false},
                      JumpCase{"BackAnHourBetweenChanges", 2000, -kHour, false},
                      JumpCase{"ForwardAnHourMidTransition", 1600, kHour, true},
                      JumpCase{"BackAnHourMidTransition", 1600, -kHour, true},
                      JumpCase{"BackFiveSecondsMidTransition", 1600, -5000, true},
                      // To just before the 32-bit tick count wraps, as after 49.7 days up.
                      JumpCase{"UpToTheWrapMidTransition", 1600,
                               std::int64_t{std::numeric_limits<std::uint32_t>::max()} - 1700,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velora::slideshow
