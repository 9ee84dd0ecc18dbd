// Tests of the effect catalog: numbering, names, families and how each row draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/random.h"
#include "transitions/blit.h"
#include "transitions/catalog_pixels.h"
#include "transitions/catalog_procs.h"
#include "transitions/effect_catalog.h"
#include "transitions/effect_frames.h"
#include "transitions/rect_styles.h"
#include "transitions/region_styles.h"
#include "transitions/self_drawn_styles.h"
#include "transitions/velorscreen.h"

namespace velora::transitions {
namespace {

TEST(CatalogTest, OneNumberedRowPerStyle) {
  const auto& catalog = EffectCatalog();
  ASSERT_EQ(catalog.size(), 172u);
  for (TShowStyle s = 1; s <= 172; ++s) {
    const TEffect& e = EffectOf(s);
    EXPECT_EQ(e.number, s);
    EXPECT_EQ(&e, &catalog[static_cast<std::size_t>(s - 1)]);
    EXPECT_FALSE(e.name.empty());
    EXPECT_FALSE(e.family.empty());
    // The catalog procedures' frames reach the window with the pending paint request.
    EXPECT_EQ(e.repaint == Repaint::kWithPaint, s >= 128) << s;
  }
  EXPECT_THROW(EffectOf(0), std::out_of_range);
  EXPECT_THROW(EffectOf(173), std::out_of_range);
  EXPECT_EQ(FindEffect(kNoEffect), nullptr);
}

TEST(CatalogTest, NamesAsStored) {
  // Two names occur twice, and the misspellings are kept.
  EXPECT_EQ(EffectOf(33).name, EffectOf(18).name);
  EXPECT_EQ(EffectOf(34).name, EffectOf(25).name);
  EXPECT_EQ(EffectOf(1).name, "Expand from right");
  EXPECT_EQ(EffectOf(76).name, "Unven shred from bottom");
  EXPECT_EQ(EffectOf(135).name, "Push and sqeeze down");
  EXPECT_EQ(EffectOf(146).name, "Rectangles apear from left and disapear to right");
  EXPECT_EQ(EffectOf(117).name, "Starburst anticlockwise from center");
  EXPECT_EQ(EffectOf(172).name, "Channel Mix");
  std::set<std::string_view> names;
  for (const TEffect& e : EffectCatalog()) names.insert(e.name);
  // The set compares names by content, so the pairs 18/33 and 25/34 each collapse to one entry:
  // 172 - 2 = 170. Any further duplicate would lower the count.
  EXPECT_EQ(names.size(), 170u);
}

// Which family draws each number: the rectangle styles, the region styles around the
// fade and the pivots, then the catalog procedures.
TEST(CatalogTest, FamiliesByRange) {
  const std::set<EffectFn> procedures = {RectListReveal, ShapeReveal, Motion,    Pixelate,
                                         Dissolve,       RandomBars,  ChannelMix};
  const FrameGeometry g = MakeGeometry(40, 30, 50, 4);
  for (TShowStyle s = 1; s <= 172; ++s) {
    const EffectFn draw = EffectOf(s).draw.Function();
    if (s <= 57) {
      EXPECT_EQ(draw, DrawRectangleStyle) << s;
    } else if (s == 118) {
      EXPECT_EQ(draw, DrawFadeStyle) << s;
    } else if (s >= 119 && s <= 122) {
      EXPECT_EQ(draw, DrawPivotStyle) << s;
    } else if (s <= 127) {
      EXPECT_NO_THROW(StyleRegion(s, g)) << s;
    } else {
      EXPECT_TRUE(procedures.count(draw)) << s;
    }
  }
}

// A family with a table of members: the rows that draw with it name each member once, and
// a variant past the table is no member.
TEST(CatalogTest, EveryTableMemberIsOneRow) {
  const std::vector<EffectFn> tabled = {
      DrawRectangleStyle, DrawRoundedStyle,  DrawBarsStyle,    DrawCrossedBarsStyle,
      DrawShredStyle,     DrawTriangleStyle, DrawSpeckleStyle, DrawRandomSquaresStyle,
      DrawFadeStyle,      DrawPivotStyle};
  const Bitmap picture(16, 12);
  Canvas screen(Bitmap(16, 12));
  TransitionState state;
  for (const EffectFn draw : tabled) {
    std::vector<std::int32_t> variants;
    for (const TEffect& e : EffectCatalog())
      if (e.draw == draw) variants.push_back(e.variant);
    std::sort(variants.begin(), variants.end());
    const auto members = static_cast<std::int32_t>(variants.size());
    ASSERT_GT(members, 0);
    for (std::int32_t v = 0; v < members; ++v) {
      EXPECT_EQ(variants[static_cast<std::size_t>(v)], v) << "member " << v << " of a family";
      EXPECT_NO_THROW(testing::DrawMember(draw, v, screen, picture, 50, 4, 1, state));
    }
    EXPECT_THROW(testing::DrawMember(draw, members, screen, picture, 50, 4, 1, state),
                 std::out_of_range)
        << members << " members";
  }
  EXPECT_EQ(RectangleStyleCount(), 57u);
}

// One value per type, default-made on first use, kept in place while others are added,
// and all dropped by Clear.
TEST(TransitionStateTest, OneValuePerTypeUntilCleared) {
  struct Map {
    std::vector<int> cells;
  };
  struct Count {
    int n = 7;
  };
  TransitionState state;
  EXPECT_TRUE(state.Empty());
  Map& map = state.Get<Map>();
  map.cells = {1, 2, 3};
  for (int i = 0; i < 100; ++i) ++state.Get<Count>().n;
  EXPECT_EQ(&state.Get<Map>(), &map);
  EXPECT_EQ(state.Get<Map>().cells, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(state.Get<Count>().n, 107);
  state.Clear();
  EXPECT_TRUE(state.Empty());
  EXPECT_TRUE(state.Get<Map>().cells.empty());
  EXPECT_EQ(state.Get<Count>().n, 7);
}

// A host whose waits do not sleep; the control runs in manual mode here.
class QuietHost : public ControlHost {
 public:
  std::uint32_t TickCount() override { return clock_; }
  void ProcessMessages(std::uint32_t wait) override { clock_ += wait; }
  void PostToMainThread(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void InvalidateRect(const Rect&) override {}
  void Update() override {}
  BitmapView Surface() override { return surface_.View(); }
  void ReportError(std::string_view, std::string_view) override {}  // not threaded

 private:
  std::uint32_t clock_ = 0;
  std::deque<std::function<void()>> tasks_;
  // One pixel is enough because the checks read the control's ScreenBitmap, not this surface.
  Bitmap surface_{1, 1};
};

struct FrameCase {
  TShowStyle style;
  std::int32_t width;
  std::int32_t height;
};

class EveryStyleTest : public ::testing::TestWithParam<FrameCase> {};

// Old image: one colour; new picture: pixels that encode their place.
Bitmap Encoded(std::int32_t w, std::int32_t h) {
  Bitmap b(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = b.Row(y) + 3 * x;
      // The test sizes stay below 256, so x and y fit their bytes and each pixel is unique. The
      // constant 200 occurs in no channel of the old colour 0x000010, so no new pixel can pass for
      // an old one.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 200;
    }
  return b;
}

TEST_P(EveryStyleTest, EndsOnTheNewPictureAndStartsOnTheOldImage) {
  const auto [style, w, h] = GetParam();
  QuietHost host;
  TVelorscreen control(host);
  control.SetThreaded(false);
  control.SetBgMode(TBackgroundMode::bmNone);
  control.SetBounds(0, 0, w, h);
  control.SetAutoSize(false);
  Bitmap old_picture(w, h);
  old_picture.Fill(0x000010);
  control.SetStyle(0);
  control.SetPicture(old_picture);
  control.Execute();
  control.HandlePaint();

  const Bitmap picture = Encoded(w, h);
  control.SetManual(true);
  control.SetStyle(style);
  control.SetPicture(picture);
  const std::uint32_t generator = SharedRandom::State();
  control.Execute();
  ASSERT_TRUE(control.Busy());

  // Progress 0 (manual mode starts there without a frame): compose it by moving away
  // and back.
  control.SetProgress(1);
  control.SetProgress(0);
  const Bitmap& screen = control.ScreenBitmap();
  if (EffectOf(style).draw != DrawRectangleStyle) {
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        ASSERT_EQ(screen.PixelColor(x, y), 0x000010u) << style << " at " << x << "," << y;
  }
  for (std::int32_t p : {13, 50, 99}) control.SetProgress(p);
  control.SetProgress(100);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      ASSERT_EQ(screen.PixelColor(x, y), picture.PixelColor(x, y))
          << style << " at " << x << "," << y;
  // Only the styles that draw random shapes without a seed of their own move the shared
  // generator.
  const bool draws = style == 127 || (style >= 65 && style <= 68) || (style >= 76 && style <= 79) ||
                     (style >= 100 && style <= 109) || (style >= 123 && style <= 126);
  if (!draws) {
    EXPECT_EQ(SharedRandom::State(), generator) << style;
  }
  control.SetManual(false);
  EXPECT_FALSE(control.Busy());
}

std::vector<FrameCase> AllStyles() {
  std::vector<FrameCase> cases;
  for (TShowStyle s = 1; s <= 172; ++s) {
    cases.push_back({s, 64, 48});
    // A single pixel cannot be divided between the two images, and 21x34 adds an odd width and a
    // frame taller than wide. Three sizes for 172 styles give 516 cases.
    cases.push_back({s, 1, 1});
    cases.push_back({s, 21, 34});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Styles, EveryStyleTest, ::testing::ValuesIn(AllStyles()),
                         [](const auto& info) {
                           // Test names must be unique and allow only letters, digits and
                           // underscores, hence the size in names such as s5_64x48.
                           return "s" + std::to_string(info.param.style) + "_" +
                                  std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace velora::transitions
