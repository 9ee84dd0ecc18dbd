// Tests of picture loading: fit modes, backdrop, captions, cover margin.
#include "slideshow/picture_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/random.h"
#include "common/text.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_pictures.h"
#include "platform/headless/headless_text.h"

namespace velora::slideshow {
namespace {

using transitions::Bitmap;
using transitions::Rect;

// A host that draws nowhere: the loader never paints.
class NullHost : public transitions::ControlHost {
 public:
  std::uint32_t TickCount() override { return 0; }
  void ProcessMessages(std::uint32_t) override {}
  void PostToMainThread(std::function<void()> task) override { task(); }
  void InvalidateRect(const Rect&) override {}
  void Update() override {}
  transitions::BitmapView Surface() override { return surface_.View(); }
  void ReportError(std::string_view, std::string_view) override {}  // the loader runs no steps

 private:
  Bitmap surface_{1, 1};
};

struct Rgba {
  std::uint8_t r, g, b, a;
};
using PixelFn = std::function<Rgba(std::int32_t x, std::int32_t y)>;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A Windows bitmap: 24-bit bottom-up, or 32-bit with an alpha channel mask.
void WriteBmp(const std::filesystem::path& path, std::int32_t w, std::int32_t h, const PixelFn& px,
              bool with_alpha = false, bool top_down = false) {
  const int bpp = with_alpha ? 32 : 24;
  const std::uint32_t row = (static_cast<std::uint32_t>(w) * (bpp / 8) + 3) & ~3u;
  const std::uint32_t header = with_alpha ? 56 : 40;
  std::string s = "BM";
  Put32(s, 14 + header + row * h);
  Put32(s, 0);
  Put32(s, 14 + header);
  Put32(s, header);
  Put32(s, static_cast<std::uint32_t>(w));
  Put32(s, static_cast<std::uint32_t>(top_down ? -h : h));
  Put16(s, 1);
  Put16(s, bpp);
  Put32(s, with_alpha ? 3 : 0);
  for (int i = 0; i < 5; ++i) Put32(s, 0);
  if (with_alpha) {
    Put32(s, 0x00FF0000);
    Put32(s, 0x0000FF00);
    Put32(s, 0x000000FF);
    Put32(s, 0xFF000000);
  }
  for (std::int32_t i = 0; i < h; ++i) {
    const std::int32_t y = top_down ? i : h - 1 - i;
    std::string r;
    for (std::int32_t x = 0; x < w; ++x) {
      const Rgba p = px(x, y);
      r += static_cast<char>(p.b);
      r += static_cast<char>(p.g);
      r += static_cast<char>(p.r);
      if (with_alpha) r += static_cast<char>(p.a);
    }
    r.resize(row, '\0');
    s += r;
  }
  WriteBytes(path, s);
}

// A Netpbm arbitrary map with RGB and alpha.
void WritePam(const std::filesystem::path& path, std::int32_t w, std::int32_t h,
              const PixelFn& px) {
  std::string s = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                  "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const Rgba p = px(x, y);
      s += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
            static_cast<char>(p.a)};
    }
  }
  WriteBytes(path, s);
}

Rgba Solid(TColor c) {
  return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8 & 0xFF),
          static_cast<std::uint8_t>(c >> 16 & 0xFF), 255};
}

// A pixel that tells its own position.
Rgba Position(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
          static_cast<std::uint8_t>((x >> 8) | (y >> 8) << 4), 255};
}
TColor PositionColor(std::int32_t x, std::int32_t y) {
  const Rgba p = Position(x, y);
  return MakeColor(p.r, p.g, p.b);
}

constexpr TColor kBack = MakeColor(0x11, 0x22, 0x33);
constexpr TColor kPicture = MakeColor(0x40, 0x80, 0xC0);
constexpr TColor kCaption = MakeColor(0xFF, 0xFF, 0x00);

class PictureLoaderTest : public ::testing::Test {
 protected:
  PictureLoaderTest() {
    dir_ = std::filesystem::temp_directory_path() /
           ("velora_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    control_.SetAutoSize(false);
    control_.SetBounds(0, 0, 800, 600);
    control_.Color = kBack;
  }
  ~PictureLoaderTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Solid(const std::string& name, std::int32_t w, std::int32_t h, TColor c = kPicture) {
    const auto path = dir_ / name;
    WriteBmp(path, w, h, [c](std::int32_t, std::int32_t) { return slideshow::Solid(c); });
    return path.string();
  }
  std::string Positions(const std::string& name, std::int32_t w, std::int32_t h) {
    const auto path = dir_ / name;
    WriteBmp(path, w, h, Position);
    return path.string();
  }
  const Bitmap& Picture() const { return control_.Picture(); }

  std::filesystem::path dir_;
  NullHost host_;
  transitions::TVelorscreen control_{host_};
  std::unique_ptr<platform::PictureDecoder> decoder_ =
      platform::headless::CreateHeadlessPictureDecoder();
  std::unique_ptr<platform::TextRenderer> text_ = platform::headless::CreateHeadlessTextRenderer();
  PictureLoader loader_{control_, decoder_.get(), text_.get()};
};

struct FitCase {
  std::uint8_t mode;
  std::int32_t pw, ph;
  std::int32_t want_w, want_h;
};

class FitSizeTest : public PictureLoaderTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitSizeTest, FitsToTheScreenBySize) {
  const FitCase& k = GetParam();
  loader_.FitMode = static_cast<PictureFit>(k.mode);
  loader_.LoadPictureFile(Solid("p.bmp", k.pw, k.ph));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, k.want_w, k.want_h}));
  // The first picture is its own previous picture, so it gets no margin.
  EXPECT_EQ(Picture().Width(), k.want_w);
  EXPECT_EQ(Picture().Height(), k.want_h);
  ASSERT_TRUE(loader_.PreviousPictureSize().has_value());
  EXPECT_EQ(loader_.PreviousPictureSize()->width, k.want_w);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FitSizeTest,
    ::testing::Values(FitCase{0, 1000, 900, 667, 600},  // the height limits
                      FitCase{0, 1600, 900, 800, 450},  // the width limits
                      FitCase{0, 400, 300, 400, 300},   // fits already
                      FitCase{0, 801, 10, 800, 10},     // 9.99 rounds to 10
                      FitCase{2, 400, 300, 800, 600}, FitCase{2, 100, 300, 200, 600},
                      FitCase{2, 1600, 1300, 738, 600},  // 738.46
                      FitCase{1, 1600, 400, 800, 600}, FitCase{1, 400, 300, 400, 300},
                      FitCase{3, 400, 100, 800, 600}, FitCase{3, 2000, 1000, 800, 600},
                      FitCase{4, 100, 100, 800, 600}, FitCase{4, 300, 200, 800, 600},
                      FitCase{4, 300, 300, 600, 600}, FitCase{4, 1000, 249, 800, 600},
                      FitCase{7, 1000, 900, 1000, 900}));

TEST_F(PictureLoaderTest, AspectScalingRoundsHalvesToEven) {
  loader_.FitMode = PictureFit::kShrinkToFit;
  control_.SetBounds(0, 0, 600, 400);
  // 625 x 250 -> width limits, 250 / (625 / 600) = 240.
  loader_.LoadPictureFile(Solid("a.bmp", 625, 250));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 600, 240}));
  // 1200 x 1 -> 0.5, taken to the even neighbour 0, kept at one pixel.
  loader_.LoadPictureFile(Solid("b.bmp", 1200, 1));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 600, 1}));
  // 400 x 1000 on 600 x 400: height limits, 400 / 2.5 = 160.
  loader_.LoadPictureFile(Solid("c.bmp", 400, 1000));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 160, 400}));
  // 5 x 800 on 600 x 400: 5 / 2 = 2.5, to the even neighbour 2.
  loader_.LoadPictureFile(Solid("d.bmp", 5, 800));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 2, 400}));
  // 7 x 800: 3.5 goes to 4.
  loader_.LoadPictureFile(Solid("e.bmp", 7, 800));
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 4, 400}));
}

TEST_F(PictureLoaderTest, OriginalSizeShowsTheMiddleColumnsCentredVertically) {
  loader_.FitMode = PictureFit::kOriginal;
  loader_.LoadPictureFile(Positions("p.bmp", 1600, 400));
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  for (std::int32_t x : {0, 1, 399, 798, 799}) {
    EXPECT_EQ(Picture().PixelColor(x, 99), kBack);
    EXPECT_EQ(Picture().PixelColor(x, 100), PositionColor(400 + x, 0));
    EXPECT_EQ(Picture().PixelColor(x, 499), PositionColor(400 + x, 399));
    EXPECT_EQ(Picture().PixelColor(x, 500), kBack);
  }
}

TEST_F(PictureLoaderTest, OriginalSizeCropsRowsOfATallPicture) {
  loader_.FitMode = PictureFit::kOriginal;
  loader_.LoadPictureFile(Positions("p.bmp", 300, 1000));
  ASSERT_EQ(Picture().Width(), 800);
  EXPECT_EQ(Picture().PixelColor(249, 0), kBack);
  EXPECT_EQ(Picture().PixelColor(250, 0), PositionColor(0, 200));
  EXPECT_EQ(Picture().PixelColor(549, 599), PositionColor(299, 799));
  EXPECT_EQ(Picture().PixelColor(550, 599), kBack);
}

class TileTest : public PictureLoaderTest,
                 public ::testing::WithParamInterface<std::pair<std::int32_t, std::int32_t>> {};

TEST_P(TileTest, SmallPicturesRepeatFromTheTopLeftCorner) {
  const auto [pw, ph] = GetParam();
  loader_.FitMode = PictureFit::kTileSmall;
  loader_.LoadPictureFile(Positions("p.bmp", pw, ph));
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  for (std::int32_t y = 0; y < 600; ++y) {
    for (std::int32_t x = 0; x < 800; ++x) {
      ASSERT_EQ(Picture().PixelColor(x, y), PositionColor(x % pw, y % ph)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TileTest,
                         ::testing::Values(std::pair{100, 100}, std::pair{300, 200},
                                           std::pair{249, 700}));

TEST_F(PictureLoaderTest, ScalingFiltersRatherThanPicksPixels) {
  // A 2 x 2 checkerboard of black and white shrunk to 1 x 1 by a filter is mid-grey;
  // a nearest-neighbour pick would be black or white.
  control_.SetBounds(0, 0, 1, 1);
  loader_.FitMode = PictureFit::kStretch;
  WriteBmp(dir_ / "c.bmp", 2, 2, [](std::int32_t x, std::int32_t y) {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  loader_.LoadPictureFile((dir_ / "c.bmp").string());
  ASSERT_EQ(Picture().Width(), 1);
  EXPECT_EQ(Picture().PixelColor(0, 0), MakeColor(128, 128, 128));
}

TEST_F(PictureLoaderTest, RandomPlacementLeavesAFullSizePictureCentred) {
  loader_.RandomPlacement = true;
  SharedRandom::Seed(1234);
  loader_.LoadPictureFile(Positions("p.bmp", 800, 600));
  EXPECT_EQ(SharedRandom::State(), 1234u);  // nothing was drawn
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  EXPECT_EQ(Picture().PixelColor(0, 0), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(799, 599), PositionColor(799, 599));
}

TEST_F(PictureLoaderTest, RandomPlacementDrawsTheLeftThenTheTop) {
  loader_.RandomPlacement = true;
  SharedRandom::Seed(99);
  const std::int32_t left = Random(800 - 300), top = Random(600 - 200);
  SharedRandom::Seed(99);
  loader_.LoadPictureFile(Positions("p.bmp", 300, 200));
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  EXPECT_EQ(Picture().PixelColor(left, top), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(left + 299, top + 199), PositionColor(299, 199));
  if (left > 0) {
    EXPECT_EQ(Picture().PixelColor(left - 1, top), kBack);
  }
  if (top + 200 < 600) {
    EXPECT_EQ(Picture().PixelColor(left, top + 200), kBack);
  }
}

TEST_F(PictureLoaderTest, RandomPlacementOfAFullWidthPictureKeepsTheLeftAtZero) {
  loader_.RandomPlacement = true;
  SharedRandom::Seed(5);
  Random(0);
  const std::int32_t top = Random(600 - 100);
  SharedRandom::Seed(5);
  loader_.LoadPictureFile(Positions("p.bmp", 800, 100));
  EXPECT_EQ(Picture().PixelColor(0, top), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(799, top + 99), PositionColor(799, 99));
}

TEST_F(PictureLoaderTest, PreviewEnlargesEveryPictureByAMarginAroundTheControl) {
  control_.SetBounds(0, 0, 160, 120);
  loader_.PreviewMode = true;
  loader_.LoadPictureFile(Positions("p.bmp", 100, 50));
  // 163 x 123; left R(63 / 2) + 1 = 33 (31.5 to the even 32), top R(73 / 2) + 1 = 37
  // (36.5 to the even 36).
  ASSERT_EQ(Picture().Width(), 163);
  ASSERT_EQ(Picture().Height(), 123);
  EXPECT_EQ(Picture().PixelColor(33, 37), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(132, 86), PositionColor(99, 49));
  EXPECT_EQ(Picture().PixelColor(32, 37), kBack);
  EXPECT_EQ(Picture().PixelColor(33, 36), kBack);
  EXPECT_EQ(Picture().PixelColor(133, 86), kBack);
  EXPECT_EQ(Picture().PixelColor(33, 87), kBack);
  EXPECT_EQ(loader_.PictureRect, (Rect{0, 0, 100, 50}));
  ASSERT_TRUE(loader_.PreviousPictureSize().has_value());
  EXPECT_EQ(loader_.PreviousPictureSize()->width, 100);
  EXPECT_EQ(loader_.PreviousPictureSize()->height, 50);

  // A picture of the control's size also gets three pixels; R(1.5) + 1 = 3.
  loader_.FitMode = PictureFit::kStretch;
  loader_.LoadPictureFile(Positions("q.bmp", 160, 120));
  ASSERT_EQ(Picture().Width(), 163);
  ASSERT_EQ(Picture().Height(), 123);
  EXPECT_EQ(Picture().PixelColor(3, 3), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(162, 122), PositionColor(159, 119));
  EXPECT_EQ(Picture().PixelColor(2, 3), kBack);
}

TEST_F(PictureLoaderTest, ASmallerPictureGetsAMarginCoveringThePreviousOne) {
  loader_.LoadPictureFile(Solid("big.bmp", 800, 600));
  ASSERT_EQ(Picture().Width(), 800);
  loader_.LoadPictureFile(Positions("small.bmp", 400, 300));
  // max(400, 800) + 3 by max(300, 600) + 3; left R(403 / 2) + 1 = 203, top R(303 / 2) + 1
  // = 153.
  ASSERT_EQ(Picture().Width(), 803);
  ASSERT_EQ(Picture().Height(), 603);
  EXPECT_EQ(Picture().PixelColor(203, 153), PositionColor(0, 0));
  EXPECT_EQ(Picture().PixelColor(202, 153), kBack);
  EXPECT_EQ(loader_.PreviousPictureSize()->width, 400);
  // The next picture of the same size covers the previous one without a margin.
  loader_.LoadPictureFile(Positions("small2.bmp", 400, 300));
  EXPECT_EQ(Picture().Width(), 400);
  EXPECT_EQ(Picture().Height(), 300);
}

class BackdropTest : public PictureLoaderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackdropTest, PicturesBecomeScreenSizedWithoutAMargin) {
  loader_.PreviewMode = GetParam();
  loader_.BackdropMode = Backdrop::kTiled;
  Bitmap tile(3, 2);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      std::uint8_t* p = tile.Row(y) + 3 * x;
      p[0] = 10;
      p[1] = static_cast<std::uint8_t>(x);
      p[2] = static_cast<std::uint8_t>(y);
    }
  }
  loader_.SetBackdropPicture(std::move(tile));
  for (int i = 0; i < 2; ++i) {
    loader_.LoadPictureFile(Solid("p" + std::to_string(i) + ".bmp", 400 - 100 * i, 300));
    ASSERT_EQ(Picture().Width(), 800);
    ASSERT_EQ(Picture().Height(), 600);
    EXPECT_EQ(Picture().PixelColor(0, 0), MakeColor(0, 0, 10));
    EXPECT_EQ(Picture().PixelColor(5, 3), MakeColor(1, 2, 10));
    EXPECT_EQ(Picture().PixelColor(400, 300), kPicture);
  }
  EXPECT_EQ(Picture().PixelColor(250, 150), kPicture);
  EXPECT_EQ(Picture().PixelColor(249, 150), MakeColor(150 % 2, 249 % 3, 10));
}

INSTANTIATE_TEST_SUITE_P(Preview, BackdropTest, ::testing::Bool());

TEST_F(PictureLoaderTest, StretchedBackdropFillsTheScreen) {
  loader_.BackdropMode = Backdrop::kStretched;
  Bitmap back(2, 2);
  back.Fill(MakeColor(1, 200, 3));
  loader_.SetBackdropPicture(std::move(back));
  loader_.LoadPictureFile(Solid("p.bmp", 100, 100));
  ASSERT_EQ(Picture().Width(), 800);
  EXPECT_EQ(Picture().PixelColor(0, 0), MakeColor(1, 200, 3));
  EXPECT_EQ(Picture().PixelColor(799, 599), MakeColor(1, 200, 3));
  EXPECT_EQ(Picture().PixelColor(350, 250), kPicture);
  EXPECT_EQ(Picture().PixelColor(349, 250), MakeColor(1, 200, 3));
}

// The bounding box of the caption's pixels.
Rect CaptionBox(const Bitmap& b) {
  Rect r{b.Width(), b.Height(), -1, -1};
  for (std::int32_t y = 0; y < b.Height(); ++y) {
    for (std::int32_t x = 0; x < b.Width(); ++x) {
      if (b.PixelColor(x, y) != kCaption) continue;
      r.left = std::min(r.left, x);
      r.top = std::min(r.top, y);
      r.right = std::max(r.right, x + 1);
      r.bottom = std::max(r.bottom, y + 1);
    }
  }
  return r;
}

struct CaptionCase {
  std::uint8_t position;
  std::int32_t x, y;    // CaptionX, CaptionY
  std::int32_t pw, ph;  // the picture (fit mode 0 leaves these sizes)
  std::int32_t points;  // font size
  std::int32_t left, top;
};

class CaptionTest : public PictureLoaderTest, public ::testing::WithParamInterface<CaptionCase> {};

// The headless renderer at s pixels: s rows high, characters max(1, s / 2) apart, each a
// box one column narrower over the rows above the baseline s * 4 / 5. "Hello" at 9 points
// and 96 pixels per inch is 12 pixels: 30 x 12, boxes 29 x 9. At 18 points: 24 pixels,
// 60 x 24, boxes 59 x 19.
TEST_P(CaptionTest, IsPlacedAndClamped) {
  const CaptionCase& k = GetParam();
  loader_.CaptionText = "Hello";
  loader_.CaptionPosition = static_cast<CaptionPlace>(k.position);
  loader_.CaptionX = k.x;
  loader_.CaptionY = k.y;
  loader_.CaptionFont.Size = k.points;
  loader_.CaptionFont.Color = kCaption;
  loader_.LoadPictureFile(Solid("p.bmp", k.pw, k.ph));
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  const std::int32_t px = k.points == 9 ? 12 : 24;
  const std::int32_t tw = 5 * (px / 2), bh = px * 4 / 5;
  const Rect want = Intersect(Rect{k.left, k.top, k.left + tw - 1, k.top + bh}, {0, 0, 800, 600});
  EXPECT_EQ(CaptionBox(Picture()), want);
  // The picture is centred under the caption.
  EXPECT_EQ(Picture().PixelColor(400, (600 - k.ph) / 2), kPicture);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, CaptionTest,
    ::testing::Values(
        // Below the picture: (800 - 30) / 2 = 385; 150 + 300 + 10 = 460.
        CaptionCase{1, 0, 0, 400, 300, 9, 385, 460},
        // Below a picture as tall as the screen: 610 is lowered to 600 - (12 + 10) = 578.
        CaptionCase{1, 0, 0, 400, 600, 9, 385, 578},
        // Above the picture: 150 - (12 + 10) = 128; above a tall one raised to 10.
        CaptionCase{2, 0, 0, 400, 300, 9, 385, 128}, CaptionCase{2, 0, 0, 400, 590, 9, 385, 10},
        CaptionCase{3, 0, 0, 400, 300, 9, 385, 578}, CaptionCase{3, 0, 0, 400, 300, 18, 370, 566},
        CaptionCase{4, 0, 0, 400, 300, 9, 385, 10}, CaptionCase{5, 20, 30, 400, 300, 9, 20, 30},
        CaptionCase{5, -5, -7, 400, 300, 9, 0, 0},
        // Beyond the right edge: flush with it at 800 - 30; beyond the bottom: 600 - 12.
        CaptionCase{5, 900, 30, 400, 300, 9, 770, 30},
        CaptionCase{5, 20, 700, 400, 300, 9, 20, 588},
        // Inside the screen nothing is moved, even where the caption is cut at the edge.
        CaptionCase{5, 795, 30, 400, 300, 9, 795, 30}));

// Records what the loader asks of the text renderer; draws with the box glyphs.
class RecordingText final : public platform::TextRenderer {
 public:
  std::optional<platform::TextMask> Render(std::string_view utf8,
                                           const platform::FontRequest& font) override {
    longest = std::max(longest, utf8.size());
    valid = valid && text::IsValidUtf8(utf8);
    max_width = font.max_width;
    return inner_->Render(utf8, font);
  }
  std::int32_t ScreenDpi() override { return inner_->ScreenDpi(); }

  std::size_t longest = 0;
  bool valid = true;
  std::int32_t max_width = -1;

 private:
  std::unique_ptr<platform::TextRenderer> inner_ = platform::headless::CreateHeadlessTextRenderer();
};

TEST_F(PictureLoaderTest, ACaptionIsCutToTheScreenWidthBeforeItIsDrawn) {
  struct Case {
    const char* what;
    std::string caption;
  };
  const std::size_t kBig = 8u << 20;  // 8 MB
  std::string marks;                  // a letter, then combining acute accents that take no width
  for (marks = "a"; marks.size() < kBig;) marks += "\xCC\x81";
  std::string wide;
  while (wide.size() < kBig) wide += "\xC3\xA9";  // two bytes a character
  for (const Case& c :
       {Case{"ascii", std::string(kBig, 'a')}, Case{"two-byte", wide}, Case{"marks", marks}}) {
    RecordingText text;
    PictureLoader loader(control_, decoder_.get(), &text);
    loader.CaptionText = c.caption;
    loader.CaptionPosition = CaptionPlace::kControlBottom;
    loader.CaptionFont.Color = kCaption;
    ASSERT_TRUE(loader.LoadPictureFile(Solid("p.bmp", 400, 300))) << c.what;
    EXPECT_EQ(text.max_width, 800) << c.what;
    EXPECT_LE(text.longest, 800u * 4 * 4 + 64 * 4) << c.what;
    EXPECT_TRUE(text.valid) << c.what << ": a character was cut in two";
    // The caption line starts at the left edge of the 800-pixel screen.
    EXPECT_EQ(CaptionBox(Picture()).left, 0) << c.what;
  }
}

TEST_F(PictureLoaderTest, NoCaptionLeavesThePictureItsOwnSize) {
  loader_.CaptionText = "Hello";
  loader_.CaptionPosition = CaptionPlace::kNone;
  loader_.LoadPictureFile(Solid("p.bmp", 400, 300));
  EXPECT_EQ(Picture().Width(), 400);
  loader_.CaptionText.clear();
  loader_.CaptionPosition = CaptionPlace::kControlBottom;
  loader_.LoadPictureFile(Solid("q.bmp", 400, 300));
  EXPECT_EQ(Picture().Width(), 400);
}

TEST_F(PictureLoaderTest, WithoutATextRendererTheCaptionStepDrawsNoText) {
  PictureLoader loader(control_, decoder_.get(), nullptr);
  loader.CaptionText = "Hello";
  loader.CaptionPosition = CaptionPlace::kControlBottom;
  loader.CaptionFont.Color = kCaption;
  loader.LoadPictureFile(Solid("p.bmp", 400, 300));
  ASSERT_EQ(Picture().Width(), 800);
  EXPECT_EQ(CaptionBox(Picture()), (Rect{800, 600, -1, -1}));
  EXPECT_EQ(Picture().PixelColor(200, 150), kPicture);
  EXPECT_EQ(Picture().PixelColor(199, 150), kBack);
}

TEST_F(PictureLoaderTest, AnUnreadableFileLeavesThePictureAsItWas) {
  loader_.LoadPictureFile(Positions("p.bmp", 300, 200));
  const Bitmap before = Picture().Clone();
  WriteBytes(dir_ / "broken.png", "not a picture at all");
  WriteBytes(dir_ / "short.bmp", "BM\x10\x00");
  for (const char* name : {"missing.jpg", "broken.png", "short.bmp"}) {
    loader_.LoadPictureFile((dir_ / name).string());
    ASSERT_EQ(Picture().Width(), before.Width()) << name;
    ASSERT_EQ(Picture().Height(), before.Height()) << name;
    EXPECT_EQ(Picture().PixelColor(17, 23), before.PixelColor(17, 23)) << name;
    EXPECT_EQ(loader_.PreviousPictureSize()->width, 300) << name;
  }
  PictureLoader blind(control_, nullptr, nullptr);
  blind.LoadPictureFile((dir_ / "p.bmp").string());
  EXPECT_EQ(Picture().PixelColor(17, 23), before.PixelColor(17, 23));
  EXPECT_FALSE(blind.PreviousPictureSize().has_value());
}

struct AlphaCase {
  const char* extension;
  bool blended;
};

class TransparencyTest : public PictureLoaderTest,
                         public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(TransparencyTest, TransparentPartsShowTheBackgroundUnlessTheExtensionKeepsColours) {
  const auto path = dir_ / (std::string("a") + GetParam().extension);
  WritePam(path, 3, 1, [](std::int32_t x, std::int32_t) {
    const std::uint8_t a = x == 0 ? 0 : (x == 1 ? 255 : 128);
    return Rgba{200, 100, 0, a};
  });
  const LoadedPicture p = LoadPictureByExtension(decoder_.get(), path.string(), kBack);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.bitmap.Width(), 3);
  EXPECT_EQ(p.bitmap.PixelColor(1, 0), MakeColor(200, 100, 0));
  if (GetParam().blended) {
    EXPECT_EQ(p.bitmap.PixelColor(0, 0), kBack);
    // 128 / 255 of the colour: (200 * 128 + 0x11 * 127 + 127) / 255 and so on.
    EXPECT_EQ(p.bitmap.PixelColor(2, 0), MakeColor(109, 67, 25));
  } else {
    EXPECT_EQ(p.bitmap.PixelColor(0, 0), MakeColor(200, 100, 0));
    EXPECT_EQ(p.bitmap.PixelColor(2, 0), MakeColor(200, 100, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Extensions, TransparencyTest,
                         ::testing::Values(AlphaCase{".pam", true}, AlphaCase{".PNG", true},
                                           AlphaCase{".ico", true}, AlphaCase{"", true},
                                           AlphaCase{".gif", false}, AlphaCase{".JPG", false},
                                           AlphaCase{".jpeg", false}, AlphaCase{".Bmp", false}));

TEST_F(PictureLoaderTest, LoadPictureFileFillsTransparencyWithTheControlColour) {
  WriteBmp(
      dir_ / "a.png", 4, 4,
      [](std::int32_t x, std::int32_t) {
        return Rgba{1, 2, 3, static_cast<std::uint8_t>(x < 2 ? 0 : 255)};
      },
      true, true);
  loader_.LoadPictureFile((dir_ / "a.png").string());
  ASSERT_EQ(Picture().Width(), 4);
  EXPECT_EQ(Picture().PixelColor(0, 3), kBack);
  EXPECT_EQ(Picture().PixelColor(3, 3), MakeColor(1, 2, 3));
}

TEST_F(PictureLoaderTest, ReadsBitmapsAndPortableMapsFromTheirContent) {
  WriteBmp(dir_ / "up.bmp", 5, 3, Position);
  WriteBmp(dir_ / "down.dat", 5, 3, Position, false, true);
  WriteBytes(dir_ / "g.pgm", std::string("P5\n# gray\n2 1\n255\n") + '\x00' + '\xC8');
  WriteBytes(dir_ / "c.ppm",
             std::string("P6 1 1 65535\n") + std::string("\xFF\xFF\x80\x00\x00\x00", 6));
  for (const char* name : {"up.bmp", "down.dat"}) {
    const LoadedPicture p = LoadPictureByExtension(decoder_.get(), (dir_ / name).string(), 0);
    ASSERT_TRUE(p.ok) << p.error;
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(p.bitmap.PixelColor(x, y), PositionColor(x, y));
    }
  }
  const LoadedPicture g = LoadPictureByExtension(decoder_.get(), (dir_ / "g.pgm").string(), 0);
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.bitmap.PixelColor(0, 0), MakeColor(0, 0, 0));
  EXPECT_EQ(g.bitmap.PixelColor(1, 0), MakeColor(200, 200, 200));
  const LoadedPicture c = LoadPictureByExtension(decoder_.get(), (dir_ / "c.ppm").string(), 0);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.bitmap.PixelColor(0, 0), MakeColor(255, 128, 0));
}

// Passes every call on to the headless decoder and keeps the limits it was given.
class RecordingDecoder : public platform::PictureDecoder {
 public:
  platform::DecodeResult Decode(std::string_view path, const platform::DecodeLimits& l) override {
    limits = l;
    return inner->Decode(path, l);
  }
  std::unique_ptr<platform::PictureDecoder> inner =
      platform::headless::CreateHeadlessPictureDecoder();
  platform::DecodeLimits limits;
};

TEST_F(PictureLoaderTest, AsksForReducedDecodingOnlyWhereTheFitScales) {
  RecordingDecoder decoder;
  PictureLoader loader(control_, &decoder, nullptr);
  const std::string path = Solid("p.bmp", 20, 20);
  struct {
    std::uint8_t mode;
    std::int32_t w, h, want_w, want_h;
  } const cases[] = {{0, 800, 600, 800, 600}, {2, 800, 600, 800, 600}, {3, 160, 120, 160, 120},
                     {4, 160, 120, 250, 250}, {4, 800, 600, 800, 600}, {1, 800, 600, 0, 0},
                     {9, 800, 600, 0, 0}};
  for (const auto& k : cases) {
    control_.SetBounds(0, 0, k.w, k.h);
    loader.FitMode = static_cast<PictureFit>(k.mode);
    loader.LoadPictureFile(path);
    EXPECT_EQ(decoder.limits.want_width, k.want_w) << int{k.mode};
    EXPECT_EQ(decoder.limits.want_height, k.want_h) << int{k.mode};
  }
}

// An event loop on the wall clock that waits for posted tasks, as the real backends do.
class WallClockLoop : public platform::EventLoop {
 public:
  void Run() override {
    while (!QuitRequested()) ProcessMessages(1000);
  }
  void Quit() override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    posted_.notify_all();
  }
  bool QuitRequested() override {
    std::lock_guard lock(mutex_);
    return quit_;
  }
  void ProcessMessages(std::uint32_t max_wait_ms) override {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(max_wait_ms),
                     [this] { return quit_ || !tasks_.empty(); });
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::uint32_t TickCount() override { return 0; }
  TimerId SetTimer(std::uint32_t, std::function<void()>) override { return 0; }
  void KillTimer(TimerId) override {}
  void PostToMainThread(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  void RunOnMainThreadAndWait(std::function<void()>) override {}
  void SetInputHook(std::function<bool(const platform::InputEvent&)>) override {}

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

// A decoder whose reading waits until the test lets it go on, as a picture on a stalled
// share would; it tells which thread decoded and when a decode has begun.
class GatedDecoder : public platform::PictureDecoder {
 public:
  platform::DecodeResult Decode(std::string_view path, const platform::DecodeLimits& l) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    thread_ = std::this_thread::get_id();
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    lock.unlock();
    return inner_->Decode(path, l);
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return calls_ > 0; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int calls_ = 0;
  std::thread::id thread_;
  std::unique_ptr<platform::PictureDecoder> inner_ =
      platform::headless::CreateHeadlessPictureDecoder();
};

Bitmap Copy(const Bitmap& b) {
  Bitmap copy(b.Width(), b.Height());
  for (std::int32_t y = 0; y < b.Height(); ++y)
    std::memcpy(copy.Row(y), b.Row(y), 3 * static_cast<std::size_t>(b.Width()));
  return copy;
}

bool Same(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (std::int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), 3 * static_cast<std::size_t>(a.Width())) != 0) return false;
  return true;
}

// Waits (a few seconds at most) for the worker threads of abandoned loads to finish.
bool DecodesFinish() {
  for (int i = 0; i < 500 && PictureDecodesRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !PictureDecodesRunning();
}

class LoadBesideTheLoopTest : public PictureLoaderTest {
 protected:
  // Once the decoder has begun, runs `task` on the loop's thread (from within the load).
  std::thread WhenDecoding(std::function<void()> task) {
    return std::thread([this, task = std::move(task)] {
      decoder_gate_.WaitUntilEntered();
      loop_.PostToMainThread(task);
    });
  }

  WallClockLoop loop_;
  GatedDecoder decoder_gate_;
};

TEST_F(LoadBesideTheLoopTest, ThePictureDecodesOnAWorkerWhileMessagesAreProcessed) {
  PictureLoader loader(control_, &decoder_gate_, nullptr);
  loader.SetEventLoop(&loop_);
  bool ran_while_decoding = false;
  std::thread helper = WhenDecoding([&] {
    ran_while_decoding = true;
    decoder_gate_.Open();
  });
  EXPECT_TRUE(loader.LoadPictureFile(Solid("p.bmp", 800, 600)));
  helper.join();
  EXPECT_TRUE(ran_while_decoding);
  EXPECT_NE(decoder_gate_.thread(), std::this_thread::get_id());
  ASSERT_EQ(Picture().Width(), 800);
  EXPECT_EQ(Picture().PixelColor(400, 300), kPicture);
  // The working bitmaps come back from the worker: a second load works as the first.
  EXPECT_TRUE(loader.LoadPictureFile(Solid("q.bmp", 400, 300, kCaption)));
  EXPECT_EQ(Picture().PixelColor(400, 300), kCaption);
  EXPECT_TRUE(DecodesFinish());
}

// The show ends (its runner and loader are freed) by a message processed during the load:
// the load returns at once, without touching the freed loader, and the worker finishes
// alone once its reading goes on.
TEST_F(LoadBesideTheLoopTest, TheLoaderMayGoWhileAPictureDecodes) {
  const std::string path = Solid("p.bmp", 800, 600);
  const Bitmap before = Copy(Picture());
  auto loader = std::make_unique<PictureLoader>(control_, &decoder_gate_, nullptr);
  loader->SetEventLoop(&loop_);
  std::thread helper = WhenDecoding([&] { loader.reset(); });
  EXPECT_FALSE(loader->LoadPictureFile(path));
  helper.join();
  EXPECT_EQ(loader, nullptr);
  EXPECT_TRUE(PictureDecodesRunning());
  EXPECT_TRUE(Same(Picture(), before));
  decoder_gate_.Open();
  EXPECT_TRUE(DecodesFinish());
}

// A quit while a picture decodes gives the load up; later loads start no decode at all.
TEST_F(LoadBesideTheLoopTest, AQuitGivesTheLoadUp) {
  const std::string path = Solid("p.bmp", 800, 600);
  const Bitmap before = Copy(Picture());
  PictureLoader loader(control_, &decoder_gate_, nullptr);
  loader.SetEventLoop(&loop_);
  std::thread helper = WhenDecoding([&] { loop_.Quit(); });
  EXPECT_FALSE(loader.LoadPictureFile(path));
  helper.join();
  EXPECT_TRUE(Same(Picture(), before));
  EXPECT_FALSE(loader.LoadPictureFile(path));
  EXPECT_EQ(decoder_gate_.calls(), 1);
  decoder_gate_.Open();
  EXPECT_TRUE(DecodesFinish());
}

// The next picture is prepared on a worker while the control keeps showing the current
// one; taking it hands over exactly what a load at that moment would have made: the random
// placement drawn from the shared generator (which moves on by those draws), the caption
// at its place, the cover margin against the previous picture.
TEST_F(LoadBesideTheLoopTest, APicturePreparedAsideIsTheOneALoadWouldMake) {
  PictureLoader loader(control_, &decoder_gate_, text_.get());
  loader.SetEventLoop(&loop_);
  decoder_gate_.Open();
  ASSERT_TRUE(loader.LoadPictureFile(Solid("first.bmp", 800, 600)));
  const Bitmap shown = Copy(Picture());
  loader.RandomPlacement = true;
  loader.CaptionText = "Hello";
  loader.CaptionPosition = CaptionPlace::kControlTop;
  loader.CaptionFont.Color = kCaption;
  SharedRandom::Seed(99);
  const std::int32_t left = Random(800 - 300), top = Random(600 - 200);
  const std::uint32_t after_draws = SharedRandom::State();
  SharedRandom::Seed(99);
  bool told = false;
  loader.OnPrepared = [&] { told = true; };
  loader.PrepareAside(Positions("next.bmp", 300, 200));
  EXPECT_TRUE(loader.HasPrepared());
  while (!loader.PreparedReady()) loop_.ProcessMessages(1000);
  loop_.ProcessMessages(0);
  EXPECT_TRUE(told);
  EXPECT_FALSE(loader.PreparedFailed());
  // Nothing is handed over, and nothing drawn from the shared generator, before the take.
  EXPECT_TRUE(Same(Picture(), shown));
  EXPECT_EQ(SharedRandom::State(), 99u);
  const PreparationWaits waits = PreparationWaitsSoFar();
  ASSERT_TRUE(loader.TakePrepared());
  EXPECT_EQ(PreparationWaitsSoFar().count, waits.count);  // it was ready: no wait
  EXPECT_FALSE(loader.HasPrepared());
  EXPECT_EQ(SharedRandom::State(), after_draws);
  EXPECT_NE(decoder_gate_.thread(), std::this_thread::get_id());
  ASSERT_EQ(Picture().Width(), 800);
  ASSERT_EQ(Picture().Height(), 600);
  EXPECT_EQ(loader.PictureRect, (Rect{0, 0, 300, 200}));
  // Where the picture lies (under the caption's row, as "Hello" at the top is 9 rows).
  EXPECT_EQ(Picture().PixelColor(left + 299, top + 199), PositionColor(299, 199));
  EXPECT_EQ(Picture().PixelColor(left + 150, std::max(top, 30)),
            PositionColor(150, std::max(top, 30) - top));
  // "Hello" at the top of the control: (800 - 30) / 2 = 385, 10.
  EXPECT_EQ(CaptionBox(Picture()), (Rect{385, 10, 385 + 29, 10 + 9}));
  ASSERT_TRUE(loader.PreviousPictureSize().has_value());
  EXPECT_EQ(loader.PreviousPictureSize()->width, 800);
  EXPECT_TRUE(DecodesFinish());
}

// A picture that is not ready when it is taken is waited for, the messages going on
// meanwhile; the wait is counted. One that cannot be read leaves the control as it was.
TEST_F(LoadBesideTheLoopTest, APictureNotReadyIsWaitedForAndTheWaitCounted) {
  PictureLoader loader(control_, &decoder_gate_, nullptr);
  loader.SetEventLoop(&loop_);
  const PreparationWaits before = PreparationWaitsSoFar();
  loader.PrepareAside(Solid("p.bmp", 800, 600));
  std::thread helper = WhenDecoding([&] { decoder_gate_.Open(); });
  EXPECT_TRUE(loader.TakePrepared());
  helper.join();
  EXPECT_EQ(Picture().PixelColor(400, 300), kPicture);
  EXPECT_EQ(PreparationWaitsSoFar().count, before.count + 1);
  EXPECT_GE(PreparationWaitsSoFar().total_us, before.total_us);

  const Bitmap shown = Copy(Picture());
  const auto broken = dir_ / "broken.bmp";
  WriteBytes(broken, "not a picture");
  loader.PrepareAside(broken.string());
  while (!loader.PreparedReady()) loop_.ProcessMessages(1000);
  EXPECT_TRUE(loader.PreparedFailed());
  EXPECT_FALSE(loader.TakePrepared());
  EXPECT_TRUE(Same(Picture(), shown));
  // The bitmaps came back: the next picture loads as ever.
  EXPECT_TRUE(loader.LoadPictureFile(Solid("q.bmp", 400, 300, kCaption)));
  EXPECT_EQ(Picture().PixelColor(400, 300), kCaption);
  EXPECT_TRUE(DecodesFinish());
}

// A preparation discarded, or under way when the loader goes, is dropped without waiting
// for its worker; the control keeps its picture.
TEST_F(LoadBesideTheLoopTest, APreparationMayBeDroppedWhileItRuns) {
  const Bitmap before = Copy(Picture());
  for (const bool free_the_loader : {false, true}) {
    GatedDecoder gate;
    auto loader = std::make_unique<PictureLoader>(control_, &gate, nullptr);
    loader->SetEventLoop(&loop_);
    loader->PrepareAside(Solid("p.bmp", 800, 600));
    gate.WaitUntilEntered();
    if (free_the_loader) {
      loader.reset();
    } else {
      loader->DiscardPrepared();
      EXPECT_FALSE(loader->HasPrepared());
      EXPECT_FALSE(loader->TakePrepared());
    }
    EXPECT_TRUE(PictureDecodesRunning()) << free_the_loader;
    EXPECT_TRUE(Same(Picture(), before)) << free_the_loader;
    gate.Open();
    EXPECT_TRUE(DecodesFinish()) << free_the_loader;
    loop_.ProcessMessages(0);  // a late wake-up finds nobody waiting
  }
}

// On the virtual clock of the headless backend the decode stays on the calling thread:
// waiting there would let the clock race ahead.
TEST_F(LoadBesideTheLoopTest, AVirtualClockDecodesOnTheCallingThread) {
  platform::headless::HeadlessEventLoop virtual_loop;
  PictureLoader loader(control_, &decoder_gate_, nullptr);
  loader.SetEventLoop(&virtual_loop);
  decoder_gate_.Open();
  EXPECT_TRUE(loader.LoadPictureFile(Solid("p.bmp", 800, 600)));
  EXPECT_EQ(decoder_gate_.thread(), std::this_thread::get_id());
}

}  // namespace
}  // namespace velora::slideshow
