// The fade and the pivots against their per-pixel formulas.
#include "transitions/self_drawn_styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "transitions/canvas.h"
#include "transitions/effect_catalog.h"
#include "transitions/effect_frames.h"

namespace velora::transitions {
namespace {

// Draws the frame of `style` through its catalog row into `screen`, which holds the old
// image, at geometry `g`.
void DrawSelfDrawnStyle(TShowStyle style, Bitmap& screen, const Bitmap& picture,
                        const FrameGeometry& g) {
  Canvas canvas(std::move(screen));
  TransitionState state;
  testing::DrawRow(style, canvas, picture, g.p, 10, 0, state);
  screen = std::move(canvas.Image());
}

TEST(Fade, HalfWayIsTheMeanOfTwoSeparateDivisions) {
  Bitmap screen(3, 2), picture(3, 2);
  screen.Fill(MakeColor(200, 200, 200));
  picture.Fill(MakeColor(100, 100, 100));
  DrawSelfDrawnStyle(118, screen, picture, MakeGeometry(3, 2, 50, 10));
  // At progress 50 each channel adds half of both images: 200·50 div 100 + 50·100 div 100 = 150.
  EXPECT_EQ(screen.PixelColor(2, 1), MakeColor(150, 150, 150));
  // 99·(100 − 50) div 100 + 50·0 div 100 = 49, not the rounded mean 50.
  screen.Fill(MakeColor(99, 1, 255));
  picture.Fill(MakeColor(0, 1, 255));
  DrawSelfDrawnStyle(118, screen, picture, MakeGeometry(3, 2, 50, 10));
  // Equal inputs can still lose one step: 255 gives 127 + 127 = 254 and 1 gives 0 + 0 = 0, because
  // each division drops its own remainder.
  EXPECT_EQ(screen.PixelColor(0, 0), MakeColor(49, 0, 254));
}

// Old byte x against new byte y on a 256 x 256 bitmap (blue x, green 255 − x, red x ^ y on
// the old image; blue y, green y, red 255 − y on the new one), at every progress value.
TEST(Fade, EveryByteFollowsTheFormulaAtEveryProgress) {
  // The size makes every channel meet all 65,536 pairs of old and new byte. For red this holds
  // because x ^ y takes each value once as x runs along a row.
  Bitmap old_image(256, 256), picture(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* o = old_image.Row(y) + 3 * x;
      std::uint8_t* n = picture.Row(y) + 3 * x;
      o[0] = static_cast<std::uint8_t>(x), o[1] = static_cast<std::uint8_t>(255 - x);
      o[2] = static_cast<std::uint8_t>(x ^ y);
      n[0] = static_cast<std::uint8_t>(y), n[1] = static_cast<std::uint8_t>(y);
      n[2] = static_cast<std::uint8_t>(255 - y);
    }
  }
  for (int p = 0; p <= 100; ++p) {
    // The blend writes into its first argument, so each progress value starts from a fresh clone
    // and old_image stays intact as the source for the expected bytes.
    Bitmap screen = old_image.Clone();
    BlendBitmaps(screen, picture, p);
    int wrong = 0;
    for (int y = 0; y < 256; ++y) {
      for (int i = 0; i < 3 * 256; ++i) {
        const int s = old_image.Row(y)[i], v = picture.Row(y)[i];
        if (screen.Row(y)[i] != s * (100 - p) / 100 + p * v / 100) ++wrong;
      }
    }
    // Mismatches are counted and asserted once per progress value, so a broken formula gives one
    // message instead of up to 196,608.
    ASSERT_EQ(wrong, 0) << "progress " << p;
  }
}

// --- Pivots --------------------------------------------------------------------------

constexpr TColor kOld = MakeColor(3, 200, 7);

// A picture whose pixels name their own position (blue x, green y, red 77 <> 3).
Bitmap PositionPicture(std::int32_t W, std::int32_t H) {
  Bitmap b(W, H);
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      std::uint8_t* p = b.Row(y) + 3 * x;
      // Rows store blue, green, red, whereas MakeColor takes red first. A coordinate must stay
      // below 256 to survive the cast; the largest frame side used here is 200.
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 77;
    }
  }
  return b;
}

struct PivotCase {
  int style;
  std::int32_t W, H;
};

class PivotTest : public ::testing::TestWithParam<PivotCase> {
 protected:
  // Draws one frame of the current case at progress p on a new screen filled with kOld, so any
  // pixel the style leaves alone is recognisable.
  Bitmap Frame(std::int32_t p) {
    const PivotCase c = GetParam();
    Bitmap screen(c.W, c.H);
    screen.Fill(kOld);
    DrawSelfDrawnStyle(c.style, screen, PositionPicture(c.W, c.H), MakeGeometry(c.W, c.H, p, 10));
    return screen;
  }
  // The pivot just outside a corner of the frame.
  void Pivot(double& px, double& py) const {
    const PivotCase c = GetParam();
    // For a 31 x 17 frame the pivots are (−1, −1) for 119, (−1, 17) for 120, (31, −1) for 121 and
    // (31, 17) for 122.
    px = (c.style == 121 || c.style == 122) ? c.W : -1;
    py = (c.style == 120 || c.style == 122) ? c.H : -1;
  }
};

// At p 0 the turn is a quarter circle, which sends every pixel outside the picture. For style 119,
// sx = −2 − y is negative even in row 0; a pivot on the corner pixel itself would give sx = 0
// there and let a pixel show.
TEST_P(PivotTest, ShowsNothingOfTheNewPictureAtTheStart) {
  const Bitmap f = Frame(0);
  for (std::int32_t y = 0; y < f.Height(); ++y) {
    for (std::int32_t x = 0; x < f.Width(); ++x)
      ASSERT_EQ(f.PixelColor(x, y), kOld) << x << "," << y;
  }
}

TEST_P(PivotTest, ShowsTheWholePictureInPlaceAtTheEnd) {
  const Bitmap f = Frame(100);
  for (std::int32_t y = 0; y < f.Height(); ++y) {
    for (std::int32_t x = 0; x < f.Width(); ++x) {
      ASSERT_EQ(f.PixelColor(x, y),
                MakeColor(77, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)))
          << x << "," << y;
    }
  }
}

TEST_P(PivotTest, EveryPixelTakesThePictureAtItsTurnedBackPosition) {
  const PivotCase c = GetParam();
  double px, py;
  Pivot(px, py);
  for (const std::int32_t p : {1, 17, 25, 50, 73, 99}) {
    // The angle falls from π/2 at p 0 to 0 at p 100; p 25 gives 67.5 degrees.
    const double theta = (100 - p) * std::numbers::pi / 200;
    const Bitmap f = Frame(p);
    int wrong = 0, shown = 0;
    for (std::int32_t y = 0; y < c.H; ++y) {
      for (std::int32_t x = 0; x < c.W; ++x) {
        // The mapping runs from screen to picture, so each screen pixel has exactly one expected
        // colour and the turn leaves no holes.
        const double dx = x - px, dy = y - py;
        const double sx = std::nearbyint(px + (dx * std::cos(theta) - dy * std::sin(theta)));
        const double sy = std::nearbyint(py + (dx * std::sin(theta) + dy * std::cos(theta)));
        // The bounds are tested after rounding: −0.4 becomes column 0 and counts as inside, while
        // W − 0.4 becomes W and counts as outside.
        const bool inside = sx >= 0 && sx < c.W && sy >= 0 && sy < c.H;
        const TColor want =
            inside ? MakeColor(77, static_cast<std::uint8_t>(sy), static_cast<std::uint8_t>(sx))
                   : kOld;
        if (f.PixelColor(x, y) != want) ++wrong;
        if (inside) ++shown;
      }
    }
    EXPECT_EQ(wrong, 0) << "progress " << p;
    // Guards against a frame that matches only because nothing is visible. Tiny frames are exempt:
    // a 1 x 1 frame in style 119 at p 50 has dx = dy = 1, so sx = −1 and the old pixel stays.
    if (p >= 50 && c.W > 2 && c.H > 2) {
      EXPECT_GT(shown, 0) << "progress " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pivots, PivotTest,
                         ::testing::Values(PivotCase{119, 1, 1}, PivotCase{120, 1, 1},
                                           PivotCase{121, 1, 1}, PivotCase{122, 1, 1},
                                           PivotCase{119, 31, 17}, PivotCase{120, 31, 17},
                                           PivotCase{121, 31, 17}, PivotCase{122, 31, 17},
                                           PivotCase{119, 40, 90}, PivotCase{120, 40, 90},
                                           PivotCase{121, 40, 90}, PivotCase{122, 40, 90},
                                           PivotCase{119, 200, 150}, PivotCase{122, 150, 200}),
                         [](const auto& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores, for example Style119_31x17, so a new case must not
                           // repeat a style and size.
                           return "Style" + std::to_string(info.param.style) + "_" +
                                  std::to_string(info.param.W) + "x" + std::to_string(info.param.H);
                         });

TEST(Pivot, HalfWayAboutTheTopLeftCorner) {
  // p 50 turns by π/4 about (−1, −1): screen (5, 0) has dx 6, dy 1, so
  // sx = −1 + 5·√½ ≈ 2.54 → 3 and sy = −1 + 7·√½ ≈ 3.95 → 4.
  Bitmap screen(10, 10);
  screen.Fill(kOld);
  DrawSelfDrawnStyle(119, screen, PositionPicture(10, 10), MakeGeometry(10, 10, 50, 10));
  EXPECT_EQ(screen.PixelColor(5, 0), MakeColor(77, 4, 3));
  // (0, 9): sx = −1 + (1 − 10)·√½ < 0, the old image stays.
  EXPECT_EQ(screen.PixelColor(0, 9), kOld);
}

// The fade has one member and the pivots four (one per corner); a variant beyond them is
// no member.
TEST(SelfDrawn, MembersOutsideTheTablesAreRejected) {
  Canvas screen(Bitmap(4, 4));
  const Bitmap picture(4, 4);
  TransitionState state;
  struct Case {
    EffectFn draw;
    std::int32_t variant;
  };
  for (const Case c : {Case{DrawFadeStyle, 1}, Case{DrawFadeStyle, -1}, Case{DrawPivotStyle, 4},
                       Case{DrawPivotStyle, -1}}) {
    EXPECT_THROW(testing::DrawMember(c.draw, c.variant, screen, picture, 50, 10, 0, state),
                 std::out_of_range)
        << c.variant;
  }
}

}  // namespace
}  // namespace velora::transitions
