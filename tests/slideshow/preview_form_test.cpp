// The preview: where its frame goes over the preview area, and what it shows.
#include "slideshow/preview_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

using platform::headless::HeadlessWindow;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr platform::WindowHandle kArea = 0x7700;
// The little preview area of a settings window, on the screen.
constexpr platform::PixelRect kAreaRect{300, 200, 452, 312};

// ---- Placement --------------------------------------------------------------------

struct PlacementCase {
  const char* name;
  std::int32_t client_width, client_height, window_width, window_height;
  platform::PixelRect area;
  PreviewPlacement expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PutsTheFrameOutsideAndCoversTheAreaWithTenToSpare) {
  const PlacementCase& c = GetParam();
  const PreviewPlacement p = PlaceOverPreviewArea(c.client_width, c.client_height, c.window_width,
                                                  c.window_height, c.area);
  EXPECT_EQ(
      (std::vector<int>{p.Left, p.Top, p.Width, p.Height}),
      (std::vector<int>{c.expected.Left, c.expected.Top, c.expected.Width, c.expected.Height}));
}

INSTANTIATE_TEST_SUITE_P(
    Areas, PlacementTest,
    ::testing::Values(
        // A framed design window: 4-pixel borders and a 23-pixel caption bar.
        PlacementCase{"framed", 509, 365, 517, 392, {300, 200, 452, 312}, {-8, -27, 170, 149}},
        // Our windows have no frame: the client is the window.
        PlacementCase{"borderless", 152, 112, 152, 112, {300, 200, 452, 312}, {0, 0, 162, 122}},
        PlacementCase{"area at the origin", 100, 80, 110, 100, {0, 0, 1, 1}, {-10, -20, 21, 31}},
        PlacementCase{"empty area", 10, 10, 10, 10, {5, 5, 5, 5}, {0, 0, 10, 10}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---- Previews on the headless backend ----------------------------------------------

// Records what every decode was asked for, then decodes with the headless decoder.
class RecordingDecoder : public platform::PictureDecoder {
 public:
  explicit RecordingDecoder(std::unique_ptr<platform::PictureDecoder> inner)
      : inner_(std::move(inner)) {}
  platform::DecodeResult Decode(std::string_view path,
                                const platform::DecodeLimits& limits) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(limits);
    return inner_->Decode(path, limits);
  }
  std::vector<platform::DecodeLimits> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::unique_ptr<platform::PictureDecoder> inner_;
  std::mutex mutex_;
  std::vector<platform::DecodeLimits> asked_;
};

class PreviewTest : public testing::SaverFixture {
 protected:
  PreviewTest() {
    auto recorder = std::make_unique<RecordingDecoder>(std::move(platform_.pictures));
    decoder_ = recorder.get();
    platform_.pictures = std::move(recorder);
    windows().AddForeignWindow(kArea, kAreaRect);
    context_.run.ParentWindow = kArea;
    host::TSaverSetting& s = settings();
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = 1;
    s.AllowedEffects.reset();
  }

  // The preview's transitions run in a thread of their own in real time, while the
  // picture timer runs on the virtual clock: both are driven until `done` holds.
  bool Pump(const std::function<bool()>& done,
            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      loop().RunFor(10);
      if (done()) return true;
      loop().WaitForPosted(std::chrono::milliseconds(2));
    }
    return done();
  }

  // The smallest rectangle around the pixels of that colour on the screen.
  static platform::PixelRect Extent(HeadlessWindow& w, std::uint32_t color) {
    platform::PixelRect r{w.Bounds().right, w.Bounds().bottom, 0, 0};
    for (std::int32_t y = 0; y < w.Bounds().bottom; ++y)
      for (std::int32_t x = 0; x < w.Bounds().right; ++x)
        if (w.PresentedPixel(x, y) == color)
          r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
               std::max(r.bottom, y + 1)};
    return r;
  }
  // No transition runs: the picture is wholly on screen.
  static bool Idle(TPreviewForm& form) { return !form.RunScreen()->ShowControl().Busy(); }
  HeadlessWindow& Window(PreviewWindow& form) {
    return static_cast<HeadlessWindow&>(form.window());
  }

  RecordingDecoder* decoder_ = nullptr;
};

TEST_F(PreviewTest, LivePreviewFillsTheAreaAndRunsTheShowThreaded) {
  settings().PictureList = {WritePicture("a.bmp", 40, 30, kRed),
                            WritePicture("b.bmp", 40, 30, kBlue)};
  settings().AllowedEffects.set(5);
  TPreviewForm form(context_);
  form.Show();
  HeadlessWindow& w = Window(form);
  EXPECT_EQ(w.parent(), kArea);
  const platform::PixelRect b = w.Bounds();
  EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
            (std::vector<int>{0, 0, 152 + 10, 112 + 10}));
  ASSERT_NE(form.RunScreen(), nullptr);
  EXPECT_TRUE(form.RunScreen()->IsPreview);
  EXPECT_TRUE(form.RunScreen()->ShowControl().Threaded());
  EXPECT_EQ(form.RunScreen()->ShowControl().Width(), 162);

  // The first picture, centred in the 162 x 122 window: 61..101 by 46..76.
  ASSERT_TRUE(Pump([&] { return w.PresentedPixel(81, 61) == kRed && Idle(form); }));
  const platform::PixelRect r = Extent(w, kRed);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 30);
  EXPECT_NEAR(r.left, 61, 2);
  EXPECT_NEAR(r.top, 46, 2);
  // The second comes through an effect stepped from the animation thread.
  ASSERT_TRUE(Pump([&] { return w.PresentedPixel(81, 61) == kBlue; }));
  EXPECT_TRUE(Pump([&] { return !form.RunScreen()->ShowControl().Busy(); }));
  EXPECT_EQ(form.RunScreen()->ShowControl().Progress(), 100);

  // A preview never takes over the screen.
  EXPECT_TRUE(windows().cursor_requests().empty());
  EXPECT_TRUE(windows().screen_saver_requests().empty());
  EXPECT_FALSE(w.topmost());
  // Input over it ends nothing: it installs no input handling.
  loop().Inject(platform::InputEvent{platform::InputKind::kKeyDown, 27});
  loop().Inject(platform::InputEvent{platform::InputKind::kLeftButtonDown, 0});
  loop().RunFor(50);
  EXPECT_FALSE(form.Closed());
  EXPECT_EQ(loop().dispatched().size(), 2u);
}

TEST_F(PreviewTest, FitsPicturesToItsOwnSizeNeverToTheScreen) {
  // The monitor is 640 x 480; the picture larger still.
  settings().PictureList = {WritePicture("big.bmp", 1600, 1200, kGreen)};
  TPreviewForm form(context_);
  form.Show();
  HeadlessWindow& w = Window(form);
  ASSERT_TRUE(Pump([&] { return w.PresentedPixel(81, 61) == kGreen && Idle(form); }));
  const std::vector<platform::DecodeLimits> asked = decoder_->asked();
  ASSERT_FALSE(asked.empty());
  for (const platform::DecodeLimits& l : asked) {
    EXPECT_GT(l.want_width, 0);
    EXPECT_LE(l.want_width, 162 + 3);
    EXPECT_LE(l.want_height, 122 + 3);
  }
  // Shrunk to fit 162 x 122 at 4:3: about 162 x 121, nearly all of the window.
  const platform::PixelRect r = Extent(w, kGreen);
  EXPECT_GE(r.right - r.left, 158);
  EXPECT_GE(r.bottom - r.top, 118);
}

TEST_F(PreviewTest, IgnoresCaptionsAndTheBackdrop) {
  host::TSaverSetting& s = settings();
  s.PictureList = {WritePicture("Beach.bmp", 40, 30, kRed)};
  context_.store.LoadBytes("[captions]\nBeach.bmp=A caption that would be seen\n");
  s.Position = 3;  // bottom of the control
  s.FontColor = kWhite;
  s.Back_Mode_UseColor = false;
  s.Back_Image_UseTiled = true;
  s.Back_Image_Filename = WritePicture("backdrop.bmp", 8, 8, kGreen);
  s.BackgroundColor = kBlack;
  TPreviewForm form(context_);
  form.Show();
  HeadlessWindow& w = Window(form);
  ASSERT_TRUE(Pump([&] { return w.PresentedPixel(81, 61) == kRed; }));
  EXPECT_EQ(form.RunScreen()->Loader().CaptionText, "");
  EXPECT_EQ(form.RunScreen()->Loader().BackdropMode, Backdrop::kColor);
  // Every pixel is the picture's or the background colour's.
  int other = 0;
  for (int y = 0; y < 122; ++y)
    for (int x = 0; x < 162; ++x) {
      const std::uint32_t c = w.PresentedPixel(x, y);
      if (c != kRed && c != kBlack) ++other;
    }
  EXPECT_EQ(other, 0);
}

// The preview ends when its area goes away, also in the middle of a threaded transition.
TEST_F(PreviewTest, EndsWhenTheAreaGoesAway) {
  for (const bool mid_transition : {false, true}) {
    SCOPED_TRACE(mid_transition ? "in a transition" : "while a picture waits");
    loop().ResetQuit();
    settings().PictureList = {WritePicture("a.bmp", 40, 30, kRed),
                              WritePicture("b.bmp", 40, 30, kBlue)};
    settings().AllowedEffects.reset();
    settings().AllowedEffects.set(5);
    settings().EffectSpeed2 = mid_transition ? 5 : 1;  // 100 steps of 30 ms
    windows().AddForeignWindow(kArea, kAreaRect);
    TPreviewForm form(context_);
    form.Show();
    ASSERT_TRUE(Pump([&] {
      return mid_transition ? form.RunScreen()->ShowControl().Busy() &&
                                  form.RunScreen()->ShowControl().Progress() > 2
                            : Window(form).PresentedPixel(81, 61) == kRed;
    }));
    windows().DestroyForeignWindow(kArea);
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(form.RunScreen(), nullptr);
    EXPECT_TRUE(loop().QuitRequested());
    // Steps still queued by the ended thread reach nothing.
    loop().WaitForPosted(std::chrono::milliseconds(50));
    loop().ProcessMessages(0);
  }
}

TEST_F(PreviewTest, AnAreaThatIsGoneAlreadyEndsThePreviewAtOnce) {
  settings().PictureList = {WritePicture("a.bmp", 40, 30, kRed)};
  context_.run.ParentWindow = 0x9999;
  RunPreviewWindow(context_);  // returns without running the loop
  EXPECT_TRUE(windows().windows().empty());
  EXPECT_TRUE(context_.failure.empty());
}

TEST_F(PreviewTest, WithoutAnAreaItIsATopLevelWindowOfItsDesignSize) {
  settings().PictureList = {WritePicture("a.bmp", 40, 30, kRed)};
  context_.run.ParentWindow = 0;
  TPreviewForm live(context_);
  const platform::PixelRect b = live.window().Bounds();
  EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
            (std::vector<int>{61, 44, 61 + 517, 44 + 392}));
  EXPECT_EQ(Window(live).parent(), 0);
  TCommercePreviewForm fixed(context_);
  EXPECT_EQ(fixed.window().Bounds().right - fixed.window().Bounds().left, 696);
  EXPECT_EQ(fixed.window().Bounds().bottom - fixed.window().Bounds().top, 480);
}

// ---- Static preview ----------------------------------------------------------------

struct StaticCase {
  const char* name;
  const char* file;       // the picture's file name in the test folder ("" none)
  const char* content;    // "bmp" a red picture, else these bytes
  const char* program;    // the program file's name
  const char* long_name;  // the shell's name for it, "" none
  bool label;
  const char* caption;
};

void PrintTo(const StaticCase& c, std::ostream* os) {
  *os << c.name;
}

class StaticPreviewTest : public PreviewTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticPreviewTest, ShowsThePictureInImage1OrTheNameInLabel1) {
  const StaticCase& c = GetParam();
  std::string path = folder_ + c.file;
  if (std::string(c.content) == "bmp") {
    path = WritePicture(c.file, 700, 500, kRed);
  } else if (*c.file) {
    std::ofstream(files::U8Path(path), std::ios::binary) << c.content;
  }
  context_.paths.ProgramFile = folder_ + c.program;
  if (*c.long_name) system().set_long_name(folder_ + c.program, folder_ + c.long_name);
  settings().Build_UseStaticPreview = true;
  settings().Build_StaticImage = path;
  TCommercePreviewForm form(context_);
  form.Show();
  HeadlessWindow& w = Window(form);
  EXPECT_EQ(form.Label1Visible(), c.label);
  EXPECT_EQ(form.Label1Caption(), c.caption);
  if (!c.label) {
    // Image1: 152 x 112 at (4, 4), the picture stretched into it; black around it.
    for (const auto& [x, y] : {std::pair{4, 4}, {155, 4}, {4, 115}, {155, 115}, {80, 60}})
      EXPECT_EQ(w.PresentedPixel(x, y), kRed) << x << "," << y;
    for (const auto& [x, y] : {std::pair{3, 3}, {156, 60}, {80, 116}, {161, 121}})
      EXPECT_EQ(w.PresentedPixel(x, y), kBlack) << x << "," << y;
    // Kept at Image1's size, decoded no larger than needed.
    EXPECT_EQ(form.Image1().Width(), 152);
    ASSERT_FALSE(decoder_->asked().empty());
    EXPECT_EQ(decoder_->asked().back().want_width, 152);
  } else {
    // White text from (8, 8) on black; nothing above or left of it.
    int white = 0;
    for (int y = 0; y < 122; ++y)
      for (int x = 0; x < 162; ++x) {
        const std::uint32_t p = w.PresentedPixel(x, y);
        if (p == kBlack) continue;
        EXPECT_GE(x, 8);
        EXPECT_GE(y, 8);
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);  // grey levels of white on black
        if (p == kWhite) ++white;
      }
    EXPECT_GT(white, 0);
  }
  // A repaint request composes the same again.
  const std::uint32_t before = w.PresentedPixel(10, 12);
  w.RequestPaint();
  EXPECT_EQ(w.PresentedPixel(10, 12), before);
}

INSTANTIATE_TEST_SUITE_P(Pictures, StaticPreviewTest,
                         ::testing::Values(StaticCase{"picture", "static.bmp", "bmp", "Show.scr",
                                                      "", false, ""},
                                           StaticCase{"unreadable", "static.xyz", "not a picture",
                                                      "Show.scr", "", true, "Show"},
                                           StaticCase{"missing", "gone.bmp", "", "Sunset Beach.scr",
                                                      "", true, "Sunset Beach"},
                                           StaticCase{"short name", "gone.bmp", "", "SUNSET~1.SCR",
                                                      "Sunset Beach.scr", true, "Sunset Beach"}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace velora::slideshow
