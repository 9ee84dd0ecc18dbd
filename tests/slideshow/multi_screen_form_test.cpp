// Extra monitors: mirrors stretched to each monitor, and one show spanning them all.
#include "slideshow/multi_screen_form.h"

#include <gtest/gtest.h>

#include <vector>

#include "slideshow/fullscreen_form.h"
#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

using platform::MonitorInfo;
using platform::PixelRect;
using platform::headless::HeadlessWindow;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

std::vector<int> Sides(const PixelRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// A show over pictures of 32 x 24 pixels (smaller than every monitor, so they stay at
// their size and are centred), no exit condition, instant changes.
class MonitorTest : public testing::SaverFixture {
 protected:
  MonitorTest() : monitor_forms_(context_) {
    host::TSaverSetting& s = settings();
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = s.OnlyEscKeyExit = false;
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = 1;
    s.AllowedEffects.reset();
    s.Position = 0;
    s.PictureList = {WritePicture("a.bmp", 32, 24, kRed), WritePicture("b.bmp", 32, 24, kBlue)};
  }
  ~MonitorTest() override { form_.reset(); }

  void Start() {
    ShowHooks hooks;
    monitor_forms_.AddHooks(hooks);
    form_ = std::make_unique<TFullscreenForm>(context_, hooks);
    form_->Show();
  }
  HeadlessWindow& ShowWindow() { return static_cast<HeadlessWindow&>(form_->window()); }
  HeadlessWindow& Mirror(std::size_t i) {
    return static_cast<HeadlessWindow&>(monitor_forms_.MonitorForms().at(i)->window());
  }

  TMonitorForms monitor_forms_;
  std::unique_ptr<TFullscreenForm> form_;
};

struct MirrorCase {
  const char* name;
  std::vector<MonitorInfo> monitors;
};

void PrintTo(const MirrorCase& c, std::ostream* os) {
  *os << c.name;
}

class MirrorTest : public MonitorTest, public ::testing::WithParamInterface<MirrorCase> {};

// The show window covers monitor 0; every other monitor gets a borderless topmost window
// on its rectangle that shows monitor 0's frame stretched to its own size: the 32 x 24
// picture centred on monitor 0 lands on the same fraction of each mirror.
TEST_P(MirrorTest, EveryOtherMonitorShowsTheShowStretchedToItsSize) {
  const std::vector<MonitorInfo>& monitors = GetParam().monitors;
  windows().set_monitors(monitors);
  settings().ImageSameMonitor = true;
  Start();
  const PixelRect primary = monitors[0].bounds;
  EXPECT_EQ(Sides(ShowWindow().Bounds()), Sides(primary));
  ASSERT_EQ(monitor_forms_.MonitorForms().size(), monitors.size() - 1);
  loop().RunFor(600);
  const std::int32_t pw = primary.right - primary.left, ph = primary.bottom - primary.top;
  ASSERT_EQ(ShowWindow().PresentedPixel(pw / 2, ph / 2), kRed);
  // Where the picture lies on monitor 0.
  const std::int32_t l0 = (pw - 32) / 2, t0 = (ph - 24) / 2;
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    SCOPED_TRACE("monitor " + std::to_string(i));
    HeadlessWindow& m = Mirror(i - 1);
    EXPECT_EQ(Sides(m.Bounds()), Sides(monitors[i].bounds));
    EXPECT_TRUE(m.topmost());
    EXPECT_TRUE(m.Visible());
    const std::int32_t mw = monitors[i].bounds.right - monitors[i].bounds.left;
    const std::int32_t mh = monitors[i].bounds.bottom - monitors[i].bounds.top;
    // The picture's rectangle scaled to this monitor.
    const std::int32_t l = l0 * mw / pw, t = t0 * mh / ph;
    const std::int32_t r = (l0 + 32) * mw / pw, b = (t0 + 24) * mh / ph;
    EXPECT_EQ(m.PresentedPixel((l + r) / 2, (t + b) / 2), kRed);
    EXPECT_EQ(m.PresentedPixel(l + 2, t + 2), kRed);
    EXPECT_EQ(m.PresentedPixel(r - 3, b - 3), kRed);
    EXPECT_EQ(m.PresentedPixel(l - 3, t - 3), kBlack);
    EXPECT_EQ(m.PresentedPixel(r + 2, b + 2), kBlack);
    EXPECT_EQ(m.PresentedPixel(0, 0), kBlack);
    EXPECT_EQ(m.PresentedPixel(mw - 1, mh - 1), kBlack);
  }
  // The next picture reaches every mirror within a copy period.
  loop().RunFor(1000);
  ASSERT_EQ(ShowWindow().PresentedPixel(pw / 2, ph / 2), kBlue);
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    const PixelRect& mb = monitors[i].bounds;
    EXPECT_EQ(Mirror(i - 1).PresentedPixel((mb.right - mb.left) / 2, (mb.bottom - mb.top) / 2),
              kBlue);
  }
  // Show end frees them.
  form_->Close();
  EXPECT_TRUE(monitor_forms_.MonitorForms().empty());
  EXPECT_EQ(windows().windows().size(), 1u);  // the show window itself
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MirrorTest,
    ::testing::Values(
        MirrorCase{"two", {{{0, 0, 160, 120}, true}, {{160, 0, 480, 240}, false}}},
        MirrorCase{
            "three of different sizes around the primary",
            {{{0, 0, 160, 120}, true}, {{-100, 0, 0, 75}, false}, {{160, -40, 400, 140}, false}}},
        MirrorCase{"stacked, scaled down", {{{0, 0, 160, 120}, true}, {{0, 120, 80, 180}, false}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(MonitorTest, OneMonitorGetsNoExtraWindowWhateverTheLayout) {
  for (const bool same : {true, false}) {
    settings().ImageSameMonitor = same;
    Start();
    EXPECT_TRUE(monitor_forms_.MonitorForms().empty());
    EXPECT_EQ(windows().windows().size(), 1u);
    EXPECT_EQ(Sides(ShowWindow().Bounds()), (std::vector<int>{0, 0, 640, 480}));
    form_.reset();
  }
}

TEST_F(MonitorTest, ASecondShowStartCreatesNoFurtherWindows) {
  windows().set_monitors(
      {{{0, 0, 160, 120}, true}, {{160, 0, 320, 120}, false}, {{320, 0, 400, 60}, false}});
  settings().ImageSameMonitor = true;
  Start();
  ASSERT_EQ(monitor_forms_.MonitorForms().size(), 2u);
  const HeadlessWindow* first = &Mirror(0);
  loop().RunFor(600);
  form_->FormShow();
  EXPECT_EQ(monitor_forms_.MonitorForms().size(), 2u);
  EXPECT_EQ(&Mirror(0), first);
  EXPECT_EQ(windows().windows().size(), 3u);
}

// A mirror copies while the show changes and rests while a picture waits.
TEST_F(MonitorTest, MirrorsFollowTransitionsAndRestWhileAPictureWaits) {
  windows().set_monitors({{{0, 0, 160, 120}, true}, {{160, 0, 320, 120}, false}});
  settings().ImageSameMonitor = true;
  settings().EffectSpeed2 = 5;  // 100 frames at least 30 ms apart
  settings().AllowedEffects.set(5);
  settings().ImageInterval = 5;
  Start();
  TMultiScreenForm& mirror = *monitor_forms_.MonitorForms().at(0);
  EXPECT_EQ(mirror.Timer1().Interval(), 25u);
  loop().RunFor(5000);  // the first transition has ended, the picture waits
  ASSERT_FALSE(form_->RunScreen()->ShowControl().Busy());
  ASSERT_EQ(Mirror(0).PresentedPixel(80, 60), kRed);
  const std::uint64_t resting = mirror.CopyCount();
  loop().RunFor(3000);
  EXPECT_EQ(mirror.CopyCount(), resting);
  // The next transition takes 3 s or more; the mirror copies it many times on the way.
  loop().RunFor(3000);
  EXPECT_GT(mirror.CopyCount(), resting + 20);
  // A repaint request of the system copies at once even when nothing changed.
  loop().RunFor(5000);
  const std::uint64_t before = mirror.CopyCount();
  Mirror(0).RequestPaint();
  EXPECT_EQ(mirror.CopyCount(), before + 1);
}

struct SpanCase {
  const char* name;
  std::vector<MonitorInfo> monitors;
  PixelRect bounds;
  std::int32_t total_width;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

class SpanTest : public MonitorTest, public ::testing::WithParamInterface<SpanCase> {};

// One show window over the bounding box of all monitors, no extra windows, and a picture
// centred in that box.
TEST_P(SpanTest, OneWindowCoversTheBoundingBoxOfAllMonitors) {
  const SpanCase& c = GetParam();
  windows().set_monitors(c.monitors);
  settings().ImageSameMonitor = false;
  EXPECT_EQ(TotalMonitorWidth(c.monitors), c.total_width);
  EXPECT_EQ(Sides(SpannedBounds(c.monitors)), Sides(c.bounds));
  Start();
  EXPECT_EQ(Sides(ShowWindow().Bounds()), Sides(c.bounds));
  EXPECT_TRUE(monitor_forms_.MonitorForms().empty());
  EXPECT_EQ(windows().windows().size(), 1u);
  loop().RunFor(600);
  const std::int32_t w = c.bounds.right - c.bounds.left, h = c.bounds.bottom - c.bounds.top;
  EXPECT_EQ(form_->RunScreen()->ShowControl().Width(), w);
  // The picture's rectangle in the window: centred.
  const std::int32_t l = (w - 32) / 2, t = (h - 24) / 2;
  EXPECT_EQ(ShowWindow().PresentedPixel(l, t), kRed);
  EXPECT_EQ(ShowWindow().PresentedPixel(l + 31, t + 23), kRed);
  EXPECT_EQ(ShowWindow().PresentedPixel(l - 1, t), kBlack);
  EXPECT_EQ(ShowWindow().PresentedPixel(l + 32, t + 23), kBlack);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SpanTest,
                         ::testing::Values(
                             // Side by side from 0: the picture straddles the seam at x = 160.
                             SpanCase{"side by side",
                                      {{{0, 0, 160, 120}, true}, {{160, 0, 320, 120}, false}},
                                      {0, 0, 320, 120},
                                      320},
                             SpanCase{"different heights",
                                      {{{0, 0, 160, 120}, true}, {{160, 0, 260, 200}, false}},
                                      {0, 0, 260, 200},
                                      260},
                             SpanCase{"left of the primary",
                                      {{{0, 0, 160, 120}, true},
                                       {{-200, 30, 0, 130}, false},
                                       {{160, 0, 240, 60}, false}},
                                      {-200, 0, 240, 130},
                                      440},
                             SpanCase{"stacked",
                                      {{{0, 0, 160, 120}, true}, {{0, 120, 120, 200}, false}},
                                      {0, 0, 160, 200},
                                      280}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace velora::slideshow
