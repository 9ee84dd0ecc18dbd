// Rectangle styles 1 to 57: the partial copies and the final destination D and source S
// of every style against a hand-written table, and composed frames checked for what
// each family must show whatever its exact rectangles are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/effect_catalog.h"
#include "transitions/effect_frames.h"
#include "transitions/rect.h"
#include "transitions/rect_styles.h"

namespace velora::transitions {

void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

// Multiply to 64 bits, divide, round to the nearest integer (halves away from zero);
// only used with a non-negative product and a positive divisor.
i32 MulDivNearest(i64 a, i64 b, i64 c) {
  return static_cast<i32>((a * b + c / 2) / c);
}

struct Extents {
  i32 X;
  i32 Y;
};

Extents ExpectedExtents(i32 W, i32 H, i32 p) {
  if (W >= H) {
    const i32 X = MulDivNearest(W, p, 100);
    return {X, MulDivNearest(X, H, W)};
  }
  const i32 Y = MulDivNearest(H, p, 100);
  return {MulDivNearest(Y, W, H), Y};
}

// ---------------------------------------------------------------------------------------
// The reference table.

struct RefCopy {
  Rect src;
  Rect dst;  // flipped along the mirrored axis for the rolled strips
  bool rolled = false;
};

struct RefFrame {
  std::vector<RefCopy> partial;
  Rect dst;
  Rect src;
};

// The roll width of the unroll styles along one axis: extent e of the length n.
i32 RollWidth(i32 e, i32 n) {
  if (e < n / 5) return e / 2;
  if (n - e < n / 5) return (n - e) / 2;
  return n / 10;
}

RefFrame Reference(i32 style, i32 W, i32 H, i32 X, i32 Y) {
  const i32 Xh = X / 2, Yh = Y / 2, Wh = W / 2, Hh = H / 2;
  const Rect whole{0, 0, W, H};
  RefFrame f;
  // Destination only: the source is the same rectangle.
  auto in_place = [&f](Rect d) {
    f.dst = d;
    f.src = d;
  };
  auto stretch = [&f](Rect d, Rect s) {
    f.dst = d;
    f.src = s;
  };
  auto copy = [&f](Rect s, Rect d) { f.partial.push_back({s, d, false}); };
  auto itself = [&f](Rect r) { f.partial.push_back({r, r, false}); };
  auto rolled = [&f](Rect s, Rect mirrored_dst) { f.partial.push_back({s, mirrored_dst, true}); };

  switch (style) {
    case 1:
      stretch({W - X, 0, W, H}, whole);
      break;
    case 2:
      stretch({0, 0, X, H}, whole);
      break;
    case 3:
      stretch({W - X, 0, 2 * W - X, H}, whole);
      break;
    case 4:
      stretch({X - W, 0, X, H}, whole);
      break;
    case 5:
      in_place({0, 0, X, H});
      break;
    case 6:
      in_place({W - X, 0, W, H});
      break;
    case 7:
      stretch({0, 0, 2 * W - X, H}, {0, 0, X, H});
      break;
    case 8:
      stretch({X - W, 0, W, H}, {W - X, 0, W, H});
      break;
    case 9:
      stretch({X - W, 0, 2 * W - X, H}, {(W - X) / 2, 0, (W + X) / 2, H});
      break;
    case 10:
      stretch({(W - X) / 2, 0, (W + X) / 2, H}, whole);
      break;
    case 11:
      in_place({(W - X) / 2, 0, (W + X) / 2, H});
      break;
    case 12:
      itself({0, 0, Xh + 1, H});
      in_place({W - Xh - 1, 0, W, H});
      break;
    case 13:
      copy({0, 0, Wh + 1, H}, {0, 0, Xh + 1, H});
      stretch({W - Xh - 1, 0, W, H}, {Wh, 0, W, H});
      break;
    case 14: {
      const i32 r = RollWidth(X, W);
      // D = (X, 0, X + r, H), mirrored left to right and one pixel wider on both sides.
      rolled({X + r, 0, X + 2 * r, H}, {X + r + 1, 0, X - 1, H});
      in_place({0, 0, X, H});
      break;
    }
    case 15: {
      const i32 r = RollWidth(X, W);
      // D = (W - X - r, 0, W - X, H).
      rolled({W - X - 2 * r, 0, W - X - r, H}, {W - X + 1, 0, W - X - r - 1, H});
      in_place({W - X, 0, W, H});
      break;
    }
    case 16:
      itself({0, 0, X, H});
      stretch({X, 0, W, H}, {X, 0, X + W / 20, H});
      break;
    case 17:
      itself({W - X, 0, W, H});
      stretch({0, 0, W - X, H}, {W - X - W / 20, 0, W - X, H});
      break;
    case 18:
      stretch({0, H - Y, W, H}, whole);
      break;
    case 19:
      stretch({0, 0, W, Y}, whole);
      break;
    case 20:
      stretch({0, H - Y, W, 2 * H - Y}, whole);
      break;
    case 21:
      stretch({0, Y - H, W, Y}, whole);
      break;
    case 22:
      in_place({0, 0, W, Y});
      break;
    case 23:
      in_place({0, H - Y, W, H});
      break;
    case 24:
      stretch({0, 0, W, 2 * H - Y}, {0, 0, W, Y});
      break;
    case 25:
      stretch({0, Y - H, W, H}, {0, H - Y, W, H});
      break;
    case 26:
      stretch({0, Y - H, W, 2 * H - Y}, {0, (H - Y) / 2, W, (H + Y) / 2});
      break;
    case 27:
      stretch({0, (H - Y) / 2, W, (H + Y) / 2}, whole);
      break;
    case 28:
      in_place({0, (H - Y) / 2, W, (H + Y) / 2});
      break;
    case 29:
      itself({0, 0, W, Yh + 1});
      in_place({0, H - Yh - 1, W, H});
      break;
    case 30:
      copy({0, 0, W, Hh + 1}, {0, 0, W, Yh + 1});
      stretch({0, H - Yh - 1, W, H}, {0, Hh, W, H});
      break;
    case 31: {
      const i32 r = RollWidth(Y, H);
      // D = (0, Y, W, Y + r), mirrored top to bottom and one pixel taller on both sides.
      rolled({0, Y + r, W, Y + 2 * r}, {0, Y + r + 1, W, Y - 1});
      in_place({0, 0, W, Y});
      break;
    }
    case 32: {
      const i32 r = RollWidth(Y, H);
      // D = (0, H - Y - r, W, H - Y).
      rolled({0, H - Y - 2 * r, W, H - Y - r}, {0, H - Y + 1, W, H - Y - r - 1});
      in_place({0, H - Y, W, H});
      break;
    }
    case 33:
      itself({0, 0, W, Y});
      stretch({0, Y, W, H}, {0, Y, W, Y + H / 20});
      break;
    case 34:
      itself({0, H - Y, W, H});
      stretch({0, 0, W, H - Y}, {0, H - Y - H / 20, W, H - Y});
      break;
    case 35:
      stretch({W - X, H - Y, W, H}, whole);
      break;
    case 36:
      stretch({W - X, 0, W, Y}, whole);
      break;
    case 37:
      stretch({0, 0, X, Y}, whole);
      break;
    case 38:
      stretch({0, H - Y, X, H}, whole);
      break;
    case 39:
      stretch({W - X, H - Y, 2 * W - X, 2 * H - Y}, whole);
      break;
    case 40:
      stretch({W - X, Y - H, 2 * W - X, Y}, whole);
      break;
    case 41:
      stretch({X - W, Y - H, X, Y}, whole);
      break;
    case 42:
      stretch({X - W, H - Y, X, 2 * H - Y}, whole);
      break;
    case 43:
      in_place({0, 0, X, Y});
      break;
    case 44:
      in_place({0, H - Y, X, H});
      break;
    case 45:
      in_place({W - X, H - Y, W, H});
      break;
    case 46:
      in_place({W - X, 0, W, Y});
      break;
    case 47:
      stretch({0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y});
      break;
    case 48:
      stretch({0, Y - H, 2 * W - X, H}, {0, H - Y, X, H});
      break;
    case 49:
      stretch({X - W, Y - H, W, H}, {W - X, H - Y, W, H});
      break;
    case 50:
      stretch({X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y});
      break;
    case 51:
      stretch({X - W, Y - H, 2 * W - X, 2 * H - Y},
              {(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
      break;
    case 52:
      stretch({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2}, whole);
      break;
    case 53:
      in_place({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
      break;
    case 54:
      itself({0, 0, W, Yh});
      itself({0, H - Yh, W, H});
      itself({0, 0, Xh, H});
      in_place({W - Xh, 0, W, H});
      break;
    case 55:
      itself({0, 0, Xh + 1, Yh + 1});
      itself({0, H - Yh - 1, Xh + 1, H});
      itself({W - Xh - 1, H - Yh - 1, W, H});
      in_place({W - Xh - 1, 0, W, Yh + 1});
      break;
    case 56:
      copy({0, 0, Wh + 1, Hh + 1}, {0, 0, Xh + 1, Yh + 1});
      copy({0, Hh + 1, Wh + 1, H}, {0, H - Yh, Xh + 1, H});
      copy({Wh + 1, Hh + 1, W, H}, {W - Xh, H - Yh, W, H});
      stretch({W - Xh, 0, W, Yh + 1}, {Wh + 1, 0, W, Hh + 1});
      break;
    case 57:
      copy({0, 0, Wh + 1, Hh + 1}, {(X - W) / 2, 0, Xh + 1, Hh + 1});
      copy({Wh - 1, 0, W, Hh + 1}, {Wh - 1, (Y - H) / 2, W, Yh + 1});
      copy({Wh + 1, Hh - 1, W, H}, {W - Xh, Hh - 1, W + (W - X) / 2, H});
      stretch({0, H - Yh, Wh + 1, H + (H - Y) / 2}, {0, Hh + 1, Wh + 1, H});
      break;
    default:
      ADD_FAILURE() << "no rectangle style " << style;
      break;
  }
  return f;
}

// ---------------------------------------------------------------------------------------
// Test tables.

struct Size {
  i32 w;
  i32 h;
};

constexpr i32 kProgress[] = {0, 1, 13, 50, 77, 99, 100};
constexpr Size kSmallSizes[] = {{1, 1}, {2, 3}, {7, 5}, {64, 48}, {48, 64}, {33, 33}};
constexpr Size kAllSizes[] = {{1, 1}, {2, 3}, {7, 5}, {64, 48}, {48, 64}, {33, 33}, {1920, 1080}};
constexpr i32 kStep = 5;

using Case = std::tuple<i32, i32, Size>;  // style, progress, size

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const auto& [style, p, size] = info.param;
  std::ostringstream s;
  s << "s" << style << "_p" << p << "_" << size.w << "x" << size.h;
  return s.str();
}

bool FlippedH(const Rect& r) {
  return r.right < r.left;
}
bool FlippedV(const Rect& r) {
  return r.bottom < r.top;
}

// The source a copy actually reads from: clipped to the picture when the copy says so.
Rect EffectiveSource(const Rect& src, bool clip, i32 W, i32 H) {
  return clip ? Intersect(src, Rect{0, 0, W, H}) : src;
}

// ---------------------------------------------------------------------------------------
// The rectangles against the table.

class RectangleTable : public ::testing::TestWithParam<Case> {};

TEST_P(RectangleTable, MatchesTheStyleTable) {
  const auto& [style, p, size] = GetParam();
  const i32 W = size.w, H = size.h;
  const Extents e = ExpectedExtents(W, H, p);
  const FrameGeometry g = MakeGeometry(W, H, p, kStep);
  ASSERT_EQ(g.X, e.X);
  ASSERT_EQ(g.Y, e.Y);

  const RefFrame want = Reference(style, W, H, e.X, e.Y);
  const RectangleFrame got = RectangleStyleFrame(EffectOf(style).variant, g);

  EXPECT_EQ(got.dst, want.dst) << "final D";
  EXPECT_EQ(got.src, want.src) << "final S";
  ASSERT_EQ(got.partial_count, static_cast<i32>(want.partial.size())) << "partial copies";
  for (i32 i = 0; i < got.partial_count; ++i) {
    SCOPED_TRACE("partial copy " + std::to_string(i));
    const RectCopy& c = got.partial[static_cast<std::size_t>(i)];
    const RefCopy& w = want.partial[static_cast<std::size_t>(i)];
    if (!w.rolled) {
      EXPECT_EQ(c.src, w.src);
      EXPECT_EQ(c.dst, w.dst);
      EXPECT_FALSE(c.clip_src) << "a plain partial copy reads its source unclipped";
      continue;
    }
    // The rolled strip: compare the normalised destination, the mirroring (one of the
    // two rectangles flipped along an axis) and the source after clipping.
    EXPECT_TRUE(c.clip_src) << "the rolled strip clips its source to the picture";
    EXPECT_EQ(c.dst.Normalized(), w.dst.Normalized()) << "rolled strip destination";
    EXPECT_EQ(FlippedH(c.dst) != FlippedH(c.src), FlippedH(w.dst)) << "mirrored left to right";
    EXPECT_EQ(FlippedV(c.dst) != FlippedV(c.src), FlippedV(w.dst)) << "mirrored top to bottom";
    EXPECT_EQ(EffectiveSource(c.src.Normalized(), c.clip_src, W, H),
              EffectiveSource(w.src, true, W, H))
        << "rolled strip source, clipped";
  }
}

INSTANTIATE_TEST_SUITE_P(Styles1To57, RectangleTable,
                         ::testing::Combine(::testing::Range(1, 58), ::testing::ValuesIn(kProgress),
                                            ::testing::ValuesIn(kAllSizes)),
                         CaseName);

// ---------------------------------------------------------------------------------------
// Composed frames.

constexpr std::uint8_t kMarkerRed = 0xA5;
// The old image: red differs from the picture's marker, so no picture pixel has it.
constexpr TColor kOld = MakeColor(0x11, 0x22, 0x33);

// A picture whose pixels tell where they come from.
TColor PictureColor(i32 x, i32 y) {
  return MakeColor(kMarkerRed, static_cast<std::uint8_t>(y & 255),
                   static_cast<std::uint8_t>(x & 255));
}

Bitmap MakePicture(i32 W, i32 H) {
  Bitmap b(W, H);
  for (i32 y = 0; y < H; ++y) {
    std::uint8_t* row = b.Row(y);
    for (i32 x = 0; x < W; ++x) {
      row[3 * x + 0] = static_cast<std::uint8_t>(x & 255);
      row[3 * x + 1] = static_cast<std::uint8_t>(y & 255);
      row[3 * x + 2] = kMarkerRed;
    }
  }
  return b;
}

// The source clipped to the picture, keeping a flip of the original.
Rect ClipSource(const Rect& src, i32 W, i32 H) {
  Rect c = Intersect(src, Rect{0, 0, W, H});
  if (c.Empty()) return c;
  if (FlippedH(src)) std::swap(c.left, c.right);
  if (FlippedV(src)) std::swap(c.top, c.bottom);
  return c;
}

// One frame as the control composes it: the old image, the partial copies, then the
// final copy (the whole picture at 100, nothing at 0).
Bitmap Compose(const RectangleFrame& f, const Bitmap& picture, i32 p) {
  const i32 W = picture.Width(), H = picture.Height();
  Bitmap screen(W, H);
  screen.Fill(kOld);
  for (i32 i = 0; i < f.partial_count; ++i) {
    const RectCopy& c = f.partial[static_cast<std::size_t>(i)];
    CopyRect(screen.View(), c.dst, picture.View(), c.clip_src ? ClipSource(c.src, W, H) : c.src);
  }
  if (p == 100) {
    Draw(screen.View(), 0, 0, picture.View());
  } else if (p != 0) {
    CopyRect(screen.View(), f.dst, picture.View(), f.src);
  }
  return screen;
}

bool Inside(const Rect& r, i32 x, i32 y) {
  return r.Normalized().Contains(x, y);
}

bool InsideAnyPartial(const RectangleFrame& f, i32 x, i32 y) {
  for (i32 i = 0; i < f.partial_count; ++i) {
    if (Inside(f.partial[static_cast<std::size_t>(i)].dst, x, y)) return true;
  }
  return false;
}

// Styles by family (the catalog's family column).
// Reveal: uncovered in place, partial copies to themselves.
bool IsReveal(i32 s) {
  return s == 5 || s == 6 || s == 11 || s == 12 || s == 22 || s == 23 || s == 28 || s == 29 ||
         (s >= 43 && s <= 46) || s == 53 || s == 54 || s == 55;
}
// Unroll: uncovered in place plus a strip mirrored along one axis.
bool IsUnrollH(i32 s) {
  return s == 14 || s == 15;
}
bool IsUnrollV(i32 s) {
  return s == 31 || s == 32;
}
// Expand and slide: the whole picture stretched into D.
bool IsWholePicture(i32 s) {
  return (s >= 1 && s <= 4) || s == 10 || (s >= 18 && s <= 21) || s == 27 || (s >= 35 && s <= 42) ||
         s == 52;
}

std::string Hex(TColor c) {
  std::ostringstream s;
  s << "0x" << std::hex << c;
  return s.str();
}

// Collects mismatches and reports the first few, so a broken style gives a short message.
class PixelReport {
 public:
  void Check(bool ok, i32 x, i32 y, TColor got, const std::string& want) {
    if (ok) return;
    if (count_ < 5) {
      text_ << "\n  (" << x << ", " << y << "): got " << Hex(got) << ", want " << want;
    }
    ++count_;
  }
  int Count() const { return count_; }
  std::string Text() const { return text_.str(); }

 private:
  int count_ = 0;
  std::ostringstream text_;
};

class ComposedFrame : public ::testing::TestWithParam<Case> {};

TEST_P(ComposedFrame, ShowsWhatTheFamilyPromises) {
  const auto& [style, p, size] = GetParam();
  const i32 W = size.w, H = size.h;
  const Bitmap picture = MakePicture(W, H);
  const RectangleFrame f =
      RectangleStyleFrame(EffectOf(style).variant, MakeGeometry(W, H, p, kStep));
  const Bitmap frame = Compose(f, picture, p);

  const Rect D = f.dst.Normalized();
  const Rect S = f.src.Normalized();
  const i64 dw = D.Width(), dh = D.Height();
  PixelReport report;
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < W; ++x) {
      const TColor got = frame.PixelColor(x, y);
      const bool in_partial = InsideAnyPartial(f, x, y);
      const bool in_dst = p != 0 && p != 100 && D.Contains(x, y);
      if (p == 100) {
        report.Check(got == PictureColor(x, y), x, y, got, "the picture");
      } else if (!in_partial && !in_dst) {
        report.Check(got == kOld, x, y, got, "the old colour");
      } else if (in_dst && IsWholePicture(style)) {
        // Nearest neighbour: the source pixel under the centre of the destination pixel.
        const i64 u = x - D.left, v = y - D.top;
        const i64 sx = S.left + (2 * u + 1) * S.Width() / (2 * dw);
        const i64 sy = S.top + (2 * v + 1) * S.Height() / (2 * dh);
        report.Check(got == PictureColor(static_cast<i32>(sx), static_cast<i32>(sy)), x, y, got,
                     "the picture at (" + std::to_string(sx) + ", " + std::to_string(sy) + ")");
      } else if (IsReveal(style) || (in_dst && (IsUnrollH(style) || IsUnrollV(style)))) {
        report.Check(got == PictureColor(x, y), x, y, got, "the picture in place");
      } else if (IsUnrollH(style) && !in_dst) {
        // The strip is mirrored left to right only: rows stay where they are.
        const bool ok = got == kOld || (((got >> 8) & 255) == static_cast<TColor>(y & 255) &&
                                        (got & 255) == kMarkerRed);
        report.Check(ok, x, y, got,
                     "the old colour or a picture pixel of row " + std::to_string(y));
      } else if (IsUnrollV(style) && !in_dst) {
        const bool ok = got == kOld || (((got >> 16) & 255) == static_cast<TColor>(x & 255) &&
                                        (got & 255) == kMarkerRed);
        report.Check(ok, x, y, got,
                     "the old colour or a picture pixel of column " + std::to_string(x));
      }
    }
  }
  EXPECT_EQ(report.Count(), 0) << "D = (" << f.dst.left << ", " << f.dst.top << ", " << f.dst.right
                               << ", " << f.dst.bottom << "), S = (" << f.src.left << ", "
                               << f.src.top << ", " << f.src.right << ", " << f.src.bottom << ")"
                               << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Styles1To57, ComposedFrame,
                         ::testing::Combine(::testing::Range(1, 58), ::testing::ValuesIn(kProgress),
                                            ::testing::ValuesIn(kSmallSizes)),
                         CaseName);

// At progress 0 style 12 already shows the leftmost column of the new picture.
TEST(RectangleStyleEdges, Style12AtZeroShowsTheLeftmostColumn) {
  const i32 W = 7, H = 5;
  const Bitmap picture = MakePicture(W, H);
  const Bitmap frame =
      Compose(RectangleStyleFrame(EffectOf(12).variant, MakeGeometry(W, H, 0, kStep)), picture, 0);
  for (i32 y = 0; y < H; ++y) {
    EXPECT_EQ(frame.PixelColor(0, y), PictureColor(0, y)) << "row " << y;
    for (i32 x = 1; x < W; ++x) EXPECT_EQ(frame.PixelColor(x, y), kOld) << x << ", " << y;
  }
}

// The family's drawing function reports what it changed, in the order the copies are
// drawn: each partial copy's destination, then the final D, all normalised (the rolled
// strip's mirrored destination included), also at progress 0 and 100.
TEST(RectangleStyleEdges, ReportsThePartialCopiesThenTheFinalDestination) {
  const i32 W = 40, H = 30;
  const Bitmap picture = MakePicture(W, H);
  for (const i32 style : {1, 14, 31, 55, 57}) {
    for (const i32 p : {0, 37, 100}) {
      Canvas screen(Bitmap(W, H));
      TransitionState state;
      const FrameOut out = testing::DrawRow(style, screen, picture, p, kStep, 0, state);
      const RectangleFrame f =
          RectangleStyleFrame(EffectOf(style).variant, MakeGeometry(W, H, p, kStep));
      std::vector<Rect> want;
      for (i32 i = 0; i < f.partial_count; ++i)
        want.push_back(f.partial[static_cast<std::size_t>(i)].dst.Normalized());
      want.push_back(f.dst.Normalized());
      EXPECT_EQ(std::vector<Rect>(out.Areas().begin(), out.Areas().end()), want)
          << "style " << style << " at " << p;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Extents and bar lead.

struct GeometryCase {
  i32 w, h, p, step;
  i32 X, Y, P;
};

class GeometryEdges : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryEdges, ExtentsAndBarLead) {
  const GeometryCase& c = GetParam();
  const FrameGeometry g = MakeGeometry(c.w, c.h, c.p, c.step);
  EXPECT_EQ(g.W, c.w);
  EXPECT_EQ(g.H, c.h);
  EXPECT_EQ(g.p, c.p);
  EXPECT_EQ(g.X, c.X);
  EXPECT_EQ(g.Y, c.Y);
  EXPECT_EQ(g.P, c.P);
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, GeometryEdges,
    ::testing::Values(GeometryCase{640, 480, 50, 1, 320, 240, 7},  // P = 640 / 90
                      GeometryCase{480, 640, 50, 1, 240, 320, 7},  // the taller side first
                      GeometryCase{500, 500, 33, 1, 165, 165, 6},  // square: W >= H
                      GeometryCase{1000, 800, 50, 10, 500, 400, 111},
                      GeometryCase{1000, 800, 50, 1, 500, 400, 11},
                      GeometryCase{640, 480, 100, 5, 640, 480, 36},  // 35.56 rounds up
                      GeometryCase{640, 480, 0, 5, 0, 0, 36},
                      GeometryCase{7, 5, 50, 1, 4, 3, 0},    // 3.5 -> 4, then 20/7 -> 3
                      GeometryCase{2, 3, 50, 1, 1, 2, 0}));  // Y = 1.5 -> 2, X = 4/3 -> 1

class GeometrySweep : public ::testing::TestWithParam<std::tuple<i32, Size>> {};

TEST_P(GeometrySweep, KeepsTheProportionsAndReachesTheFullSize) {
  const auto& [p, size] = GetParam();
  const FrameGeometry g = MakeGeometry(size.w, size.h, p, kStep);
  const Extents e = ExpectedExtents(size.w, size.h, p);
  EXPECT_EQ(g.X, e.X);
  EXPECT_EQ(g.Y, e.Y);
  EXPECT_EQ(g.P, MulDivNearest(std::max(size.w, size.h), kStep, 90));
  if (p == 100) {
    EXPECT_EQ(g.X, size.w);
    EXPECT_EQ(g.Y, size.h);
  }
  if (p == 0) {
    EXPECT_EQ(g.X, 0);
    EXPECT_EQ(g.Y, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeometrySweep,
                         ::testing::Combine(::testing::ValuesIn(kProgress),
                                            ::testing::ValuesIn(kAllSizes)));

}  // namespace
}  // namespace velora::transitions
