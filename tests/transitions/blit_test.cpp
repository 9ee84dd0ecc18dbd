// Copies and stretched copies against a per-pixel reference of the documented
// nearest-neighbour mapping: destination pixel i of a destination run of dw pixels takes
// source pixel floor((2u + 1) * sw / (2 * dw)), u = i or, mirrored, dw - 1 - i.
#include "transitions/blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "transitions/bitmap.h"

namespace velora::transitions {
namespace {

Bitmap Noise(std::int32_t w, std::int32_t h, std::mt19937& rng) {
  Bitmap b(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t i = 0; i < w * 3; ++i) b.Row(y)[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

// Every pixel, padding excluded, as a colour.
std::vector<TColor> Pixels(const Bitmap& b) {
  std::vector<TColor> out;
  for (std::int32_t y = 0; y < b.Height(); ++y) {
    for (std::int32_t x = 0; x < b.Width(); ++x) out.push_back(b.PixelColor(x, y));
  }
  return out;
}

bool InRects(const std::vector<Rect>& rects, std::int64_t x, std::int64_t y) {
  for (const Rect& r : rects) {
    const Rect n = r.Normalized();
    if (x >= n.left && x < n.right && y >= n.top && y < n.bottom) return true;
  }
  return false;
}

std::int64_t SourceOf(std::int64_t i, std::int64_t dn, std::int64_t s0, std::int64_t sn,
                      bool mirror) {
  const std::int64_t u = mirror ? dn - 1 - i : i;
  return s0 + (2 * u + 1) * sn / (2 * dn);
}

// The reference: `before` is the destination before the copy, `src` the source as it
// was before the copy (a copy of it when source and destination are one bitmap).
std::vector<TColor> Reference(const Bitmap& before, const Rect& d, const Bitmap& src, const Rect& s,
                              const std::vector<Rect>* clip) {
  std::vector<TColor> out = Pixels(before);
  const std::int64_t dl = std::min(d.left, d.right), dt = std::min(d.top, d.bottom);
  const std::int64_t dw = std::abs(d.Width()), dh = std::abs(d.Height());
  const std::int64_t sl = std::min(s.left, s.right), st = std::min(s.top, s.bottom);
  const std::int64_t sw = std::abs(s.Width()), sh = std::abs(s.Height());
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return out;
  const bool mx = (d.right < d.left) != (s.right < s.left);
  const bool my = (d.bottom < d.top) != (s.bottom < s.top);
  for (std::int32_t y = 0; y < before.Height(); ++y) {
    for (std::int32_t x = 0; x < before.Width(); ++x) {
      if (x < dl || x >= dl + dw || y < dt || y >= dt + dh) continue;
      if (clip && !InRects(*clip, x, y)) continue;
      const std::int64_t sx = SourceOf(x - dl, dw, sl, sw, mx);
      const std::int64_t sy = SourceOf(y - dt, dh, st, sh, my);
      if (sx < 0 || sx >= src.Width() || sy < 0 || sy >= src.Height()) continue;
      out[static_cast<std::size_t>(y) * before.Width() + x] =
          src.PixelColor(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy));
    }
  }
  return out;
}

void ExpectSame(const std::vector<TColor>& got, const std::vector<TColor>& want, std::int32_t width,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      FAIL() << what << ": first wrong pixel (" << i % width << ", " << i / width << ")";
    }
  }
}

std::string Describe(const Rect& r) {
  std::ostringstream out;
  out << '(' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ')';
  return out.str();
}

struct RandomCopyCase {
  const char* name;
  bool same_bitmap;
  bool with_clip;
  bool same_size;  // destination as large as the source rectangle
};

class CopyRectRandom : public ::testing::TestWithParam<RandomCopyCase> {};

TEST_P(CopyRectRandom, MatchesReference) {
  const RandomCopyCase& c = GetParam();
  std::mt19937 rng(31337 + (c.same_bitmap ? 1 : 0) + (c.with_clip ? 2 : 0) + (c.same_size ? 4 : 0));
  auto uni = [&](std::int32_t a, std::int32_t b) {
    return std::uniform_int_distribution<std::int32_t>(a, b)(rng);
  };
  for (int iter = 0; iter < 600; ++iter) {
    Bitmap dst = Noise(uni(1, 37), uni(1, 29), rng);
    Bitmap own_src = Noise(uni(1, 33), uni(1, 31), rng);
    const Bitmap& src = c.same_bitmap ? dst : own_src;
    const Bitmap src_before = src.Clone();
    const Bitmap dst_before = dst.Clone();
    auto coord = [&](std::int32_t size) { return uni(-size / 2 - 3, size + size / 2 + 3); };
    Rect s{coord(src.Width()), coord(src.Height()), coord(src.Width()), coord(src.Height())};
    Rect d{coord(dst.Width()), coord(dst.Height()), coord(dst.Width()), coord(dst.Height())};
    if (c.same_size) {
      // Same size, sometimes flipped on one side only (a mirrored plain copy).
      d.right = static_cast<std::int32_t>(d.left + s.Width() * (uni(0, 3) == 0 ? -1 : 1));
      d.bottom = static_cast<std::int32_t>(d.top + s.Height() * (uni(0, 3) == 0 ? -1 : 1));
    }
    std::vector<Rect> clip_rects;
    Region clip;
    if (c.with_clip) {
      clip_rects.resize(static_cast<std::size_t>(uni(0, 8)));
      for (Rect& r : clip_rects)
        r = {coord(dst.Width()), coord(dst.Height()), coord(dst.Width()), coord(dst.Height())};
      clip = Region::FromRects(clip_rects);
    }
    CopyRect(dst.View(), d, src.View(), s, c.with_clip ? &clip : nullptr);
    const std::vector<TColor> want =
        Reference(dst_before, d, src_before, s, c.with_clip ? &clip_rects : nullptr);
    std::ostringstream what;
    what << "copy " << Describe(s) << " of " << src.Width() << 'x' << src.Height() << " to "
         << Describe(d) << " of " << dst.Width() << 'x' << dst.Height();
    ExpectSame(Pixels(dst), want, dst.Width(), what.str());
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRectRandom,
    ::testing::Values(RandomCopyCase{"stretch", false, false, false},
                      RandomCopyCase{"stretch_clipped", false, true, false},
                      RandomCopyCase{"plain", false, false, true},
                      RandomCopyCase{"plain_clipped", false, true, true},
                      RandomCopyCase{"onto_itself_stretch", true, false, false},
                      RandomCopyCase{"onto_itself_stretch_clipped", true, true, false},
                      RandomCopyCase{"onto_itself_plain", true, false, true},
                      RandomCopyCase{"onto_itself_plain_clipped", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets whether copies may use the processor's 64-byte permutes for the life of the
// object. The copies of wide rows are checked both ways: with them where the processor
// has them, and with the 16-byte shuffles that every other processor runs.
class WidePermutes {
 public:
  explicit WidePermutes(bool allow) : before_(AllowWidePermutes(allow)) {}
  ~WidePermutes() { AllowWidePermutes(before_); }
  WidePermutes(const WidePermutes&) = delete;
  WidePermutes& operator=(const WidePermutes&) = delete;

 private:
  bool before_;
};

std::string KernelName(bool wide) {
  return wide ? "(widest gather) " : "(16-byte shuffles) ";
}

// Wide rows make the fast paths (row repeats, 4-byte moves, long runs) do real work.
TEST(CopyRect, LargeStretchesMatchReference) {
  std::mt19937 rng(8);
  const Bitmap src = Noise(203, 61, rng);
  struct Case {
    Rect s, d;
  };
  const Case cases[] = {
      {{0, 0, 203, 61}, {0, 0, 406, 122}},            // 2x
      {{0, 0, 203, 61}, {0, 0, 142, 43}},             // about 0.7x
      {{0, 0, 203, 61}, {406, 0, 0, 122}},            // 2x mirrored
      {{203, 61, 0, 0}, {-7, -5, 300, 130}},          // source flipped both ways
      {{50, 10, 60, 20}, {-1000, -900, 1400, 1000}},  // huge magnification, clipped
      {{0, 0, 203, 61}, {0, 0, 400, 1}},              // one row
      {{0, 60, 203, 61}, {0, 0, 400, 120}},           // the last source row only
  };
  for (const bool wide : {true, false}) {
    const WidePermutes kernel(wide);
    for (const Case& c : cases) {
      Bitmap dst = Noise(400, 120, rng);
      const Bitmap before = dst.Clone();
      CopyRect(dst.View(), c.d, src.View(), c.s);
      ExpectSame(Pixels(dst), Reference(before, c.d, src, c.s, nullptr), 400,
                 KernelName(wide) + Describe(c.s) + " to " + Describe(c.d));
    }
  }
}

// Rows wide enough for the vector gather (groups of pixels from one or two 16-byte
// source windows, or one 64-byte window), whole-row copies when only the rows are scaled, and
// copies within one bitmap that run row by row in place. Each case runs unclipped and clipped by a
// region of wide, narrow and one-pixel spans.
struct WideCase {
  const char* name;
  std::int32_t src_w, src_h;  // a separate source; 0 x 0 copies within the destination
  Rect s, d;
};

class CopyRectWide : public ::testing::TestWithParam<WideCase> {};

TEST_P(CopyRectWide, MatchesReference) {
  const WideCase& c = GetParam();
  std::mt19937 rng(77);
  // 256 pixels make rows without padding: a window read at the end of the last source
  // row must stay inside the buffer.
  Bitmap dst = Noise(256, 40, rng);
  const Bitmap own_src = c.src_w > 0 ? Noise(c.src_w, c.src_h, rng) : Bitmap();
  const Bitmap& src = c.src_w > 0 ? own_src : dst;
  const Bitmap src_before = src.Clone();
  const Bitmap dst_before = dst.Clone();
  const std::vector<Rect> clip_rects = {{0, 0, 256, 3},    {5, 3, 6, 40},     {9, 6, 200, 9},
                                        {30, 12, 31, 30},  {40, 12, 250, 13}, {100, 15, 101, 16},
                                        {60, 20, 256, 33}, {0, 36, 7, 40},    {249, 36, 256, 40}};
  const Region clip = Region::FromRects(clip_rects);
  for (const bool wide : {true, false}) {
    const WidePermutes kernel(wide);
    for (const bool clipped : {false, true}) {
      dst = dst_before.Clone();
      CopyRect(dst.View(), c.d, (c.src_w > 0 ? src : dst).View(), c.s, clipped ? &clip : nullptr);
      ExpectSame(
          Pixels(dst), Reference(dst_before, c.d, src_before, c.s, clipped ? &clip_rects : nullptr),
          dst.Width(),
          KernelName(wide) + (clipped ? "clipped " : "") + Describe(c.s) + " to " + Describe(c.d));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRectWide,
    ::testing::Values(
        // Horizontal factors just below and above 1, and around 1/2.
        WideCase{"factor_255_of_256", 256, 40, {0, 0, 256, 40}, {0, 0, 255, 40}},
        WideCase{"factor_257_of_256", 256, 40, {0, 0, 256, 40}, {-1, 0, 256, 40}},
        WideCase{"factor_250_of_253", 253, 40, {0, 0, 253, 40}, {3, 0, 253, 40}},
        WideCase{"half_just_below", 256, 40, {0, 0, 256, 40}, {0, 0, 127, 40}},
        WideCase{"half_just_above", 256, 40, {0, 0, 256, 40}, {100, 0, 229, 40}},
        WideCase{"factor_0_4", 255, 40, {0, 0, 255, 40}, {0, 0, 102, 40}},
        WideCase{"factor_0_3", 256, 40, {0, 0, 256, 40}, {10, 0, 87, 40}},
        WideCase{"factor_0_15", 256, 40, {0, 0, 256, 40}, {10, 0, 48, 40}},
        WideCase{"enlarge_2x", 128, 20, {0, 0, 128, 20}, {0, 0, 256, 40}},
        WideCase{"enlarge_3_1x", 83, 40, {0, 0, 83, 40}, {-3, 0, 254, 40}},
        // A frame shrunk onto a smaller monitor (two thirds of its width, most of its
        // rows) and onto a portrait one (rows repeated between distinct ones): rows are
        // drawn several at a time, the last ones beside the buffer's end one by one.
        WideCase{"onto_smaller_monitor", 240, 40, {0, 0, 240, 40}, {0, 0, 160, 38}},
        WideCase{"onto_smaller_monitor_unpadded", 256, 40, {0, 0, 256, 40}, {0, 0, 171, 37}},
        WideCase{"onto_portrait_monitor", 256, 23, {0, 0, 256, 23}, {0, 0, 144, 40}},
        // Only the rows scaled: rows copied whole.
        WideCase{"rows_only", 256, 40, {0, 0, 256, 40}, {0, 5, 256, 31}},
        WideCase{"rows_only_shifted", 300, 17, {40, 0, 290, 17}, {3, -4, 253, 44}},
        // Mirrored.
        WideCase{"mirrored_same_size", 256, 40, {0, 0, 256, 40}, {256, 0, 0, 40}},
        WideCase{"mirrored_half", 256, 40, {0, 0, 256, 40}, {200, 0, 70, 40}},
        WideCase{"mirrored_enlarge", 100, 40, {100, 0, 0, 40}, {0, 0, 256, 40}},
        WideCase{"mirrored_both_ways", 256, 40, {0, 0, 256, 40}, {256, 40, 0, 0}},
        // One-pixel widths.
        WideCase{"one_pixel_source_column", 1, 40, {0, 0, 1, 40}, {0, 0, 256, 40}},
        WideCase{"one_pixel_wide_destination", 256, 40, {0, 0, 256, 40}, {17, 0, 18, 40}},
        WideCase{"one_pixel_source_row", 256, 1, {0, 0, 256, 1}, {0, 0, 131, 40}},
        // Within one bitmap: a frame squeezed into its own right part or left part, up,
        // down, both ways, enlarged from its middle, mirrored, and moved with rows scaled.
        WideCase{"self_squeeze_right", 0, 0, {0, 0, 256, 40}, {125, 0, 256, 40}},
        WideCase{"self_squeeze_right_slight", 0, 0, {0, 0, 256, 40}, {3, 0, 256, 40}},
        WideCase{"self_squeeze_left", 0, 0, {0, 0, 256, 40}, {0, 0, 131, 40}},
        WideCase{"self_squeeze_down", 0, 0, {0, 0, 256, 40}, {0, 13, 256, 40}},
        WideCase{"self_squeeze_up", 0, 0, {0, 0, 256, 40}, {0, 0, 256, 27}},
        WideCase{"self_squeeze_both", 0, 0, {0, 0, 256, 40}, {100, 7, 256, 40}},
        WideCase{"self_enlarge_middle", 0, 0, {64, 10, 192, 30}, {0, 0, 256, 40}},
        WideCase{"self_mirrored", 0, 0, {0, 0, 256, 40}, {256, 0, 0, 40}},
        WideCase{"self_mirrored_rows", 0, 0, {0, 0, 256, 40}, {0, 40, 256, 0}},
        WideCase{"self_rows_scaled_moved", 0, 0, {10, 0, 250, 40}, {0, 9, 240, 35}},
        WideCase{"self_rows_down_shifted", 0, 0, {0, 0, 200, 30}, {50, 10, 250, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

// Same-size copies through dense clips (many short spans per row, as speckles and fine
// bars make) beside sparse bands in the same region, onto another bitmap and within one.
TEST(CopyRect, DenseClipsMatchReference) {
  std::mt19937 rng(91);
  std::vector<Rect> clip_rects;
  for (std::int32_t x = 0; x < 256; x += 3) clip_rects.push_back({x, 0, x + 1, 10});  // comb
  for (std::int32_t x = 1; x < 250; x += 7) clip_rects.push_back({x, 10, x + 5, 14});
  clip_rects.push_back({20, 14, 200, 20});  // one wide span
  for (std::int32_t x = 100; x < 140; x += 2) clip_rects.push_back({x, 20, x + 1, 40});
  clip_rects.push_back({255, 30, 256, 40});  // the last column
  const Region clip = Region::FromRects(clip_rects);
  struct Case {
    Rect s, d;
    bool within;  // copy inside the destination bitmap
  };
  for (const Case c : {Case{{0, 0, 256, 40}, {0, 0, 256, 40}, false},
                       Case{{0, 0, 256, 40}, {-5, 3, 251, 43}, false},
                       Case{{0, 0, 256, 40}, {4, 2, 260, 42}, true},
                       Case{{0, 0, 256, 40}, {-3, -1, 253, 39}, true}}) {
    Bitmap dst = Noise(256, 40, rng);
    const Bitmap own_src = Noise(256, 40, rng);
    const Bitmap dst_before = dst.Clone();
    const Bitmap& src_before = c.within ? dst_before : own_src;
    CopyRect(dst.View(), c.d, (c.within ? dst : own_src).View(), c.s, &clip);
    ExpectSame(Pixels(dst), Reference(dst_before, c.d, src_before, c.s, &clip_rects), dst.Width(),
               std::string(c.within ? "within " : "") + Describe(c.s) + " to " + Describe(c.d));
  }
}

// Sources whose rows have no padding (width a multiple of 4): the last pixel of the
// last row must not be read beyond the buffer (the sanitizer build checks this).
TEST(CopyRect, UnpaddedSourceRows) {
  std::mt19937 rng(9);
  for (std::int32_t w : {4, 8, 12, 1}) {
    const Bitmap src = Noise(w, 3, rng);
    Bitmap dst = Noise(3 * w, 9, rng);
    const Bitmap before = dst.Clone();
    CopyRect(dst.View(), {0, 0, 3 * w, 9}, src.View(), {0, 0, w, 3});
    ExpectSame(Pixels(dst), Reference(before, {0, 0, 3 * w, 9}, src, {0, 0, w, 3}, nullptr), 3 * w,
               std::string("width ").append(std::to_string(w)));
  }
}

// Values the mapping fixes, for a row of four source pixels A B C D.
TEST(CopyRect, MappingOfOneRow) {
  Bitmap src(4, 1);
  const TColor A = 0x0000000a, B = 0x000000b0, C = 0x00000c00, D = 0x00d00000;
  const TColor colors[] = {A, B, C, D};
  for (std::int32_t x = 0; x < 4; ++x) FillPixels(src.Row(0) + 3 * x, 1, colors[x]);
  struct Case {
    Rect d;
    Rect s;
    std::vector<TColor> want;
  };
  const Case cases[] = {
      {{0, 0, 4, 1}, {0, 0, 4, 1}, {A, B, C, D}},
      {{4, 0, 0, 1}, {0, 0, 4, 1}, {D, C, B, A}},  // mirrored
      {{0, 0, 4, 1}, {4, 0, 0, 1}, {D, C, B, A}},  // mirrored through the source
      {{4, 0, 0, 1}, {4, 0, 0, 1}, {A, B, C, D}},  // both flipped: not mirrored
      {{0, 0, 8, 1}, {0, 0, 4, 1}, {A, A, B, B, C, C, D, D}},
      {{0, 0, 2, 1}, {0, 0, 4, 1}, {B, D}},              // centres 1 and 3
      {{0, 0, 3, 1}, {0, 0, 4, 1}, {A, C, D}},           // floor(4/6), floor(12/6), floor(20/6)
      {{0, 0, 6, 1}, {0, 0, 4, 1}, {A, B, B, C, D, D}},  // 4/12, 12/12, 20/12, ...
      {{0, 0, 1, 1}, {0, 0, 4, 1}, {C}},
      {{0, 0, 8, 1}, {-2, 0, 2, 1}, {0, 0, 0, 0, A, A, B, B}},  // left half of S outside
      {{0, 0, 8, 1}, {2, 0, 6, 1}, {C, C, D, D, 0, 0, 0, 0}},   // right half outside
      {{-4, 0, 4, 1}, {0, 0, 4, 1}, {C, C, D, D, 0, 0, 0, 0}},  // destination partly left
  };
  for (const Case& c : cases) {
    Bitmap dst(8, 1);  // black
    CopyRect(dst.View(), c.d, src.View(), c.s);
    std::vector<TColor> got = Pixels(dst);
    got.resize(c.want.size());
    EXPECT_EQ(got, c.want) << Describe(c.s) << " to " << Describe(c.d);
  }
}

TEST(CopyRect, OnePixelPictureFillsItsRectangle) {
  Bitmap src(1, 1);
  src.Fill(0x00123456);
  Bitmap dst(7, 5);
  CopyRect(dst.View(), {1, 1, 6, 4}, src.View(), {0, 0, 1, 1});
  for (std::int32_t y = 0; y < 5; ++y) {
    for (std::int32_t x = 0; x < 7; ++x) {
      const bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(dst.PixelColor(x, y), inside ? 0x00123456u : 0u) << x << "," << y;
    }
  }
}

TEST(CopyRect, NothingForEmptyRectanglesOrEmptyClip) {
  std::mt19937 rng(3);
  const Bitmap src = Noise(10, 10, rng);
  Bitmap dst(10, 10);
  const Region empty;
  CopyRect(dst.View(), {0, 0, 0, 10}, src.View(), {0, 0, 10, 10});
  CopyRect(dst.View(), {0, 0, 10, 10}, src.View(), {3, 3, 3, 8});
  CopyRect(dst.View(), {0, 0, 10, 10}, src.View(), {0, 0, 10, 10}, &empty);
  CopyRect(dst.View(), {10, 0, 20, 10}, src.View(), {0, 0, 10, 10});   // right of dst
  CopyRect(dst.View(), {0, 0, 10, 10}, src.View(), {10, 10, 20, 20});  // outside src
  const Bitmap none;
  CopyRect(dst.View(), {0, 0, 10, 10}, none.View(), {0, 0, 10, 10});
  EXPECT_EQ(Pixels(dst), std::vector<TColor>(100, 0));
}

TEST(CopyRect, HugeRectanglesStayExact) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  Bitmap src(2, 2);
  FillPixels(src.Row(0), 1, 0x00000001);
  FillPixels(src.Row(0) + 3, 1, 0x00000002);
  FillPixels(src.Row(1), 1, 0x00000003);
  FillPixels(src.Row(1) + 3, 1, 0x00000004);
  Bitmap dst(4, 4);
  // The destination spans all 32-bit coordinates; pixel i of it lies at kMin + i, so
  // x = 0 is i = 2^31, exactly the first pixel of the right half: source column 1.
  CopyRect(dst.View(), {kMin, kMin, kMax, kMax}, src.View(), {0, 0, 2, 2});
  // Column 0..3 have i = 2^31 .. 2^31 + 3 of dw = 2^32 - 1: floor((2i + 1) * 2 / (2 dw)) = 1.
  EXPECT_EQ(Pixels(dst), std::vector<TColor>(16, 0x00000004));
  // The far corner of a huge source rectangle: nothing of the bitmap maps here.
  Bitmap dst2(4, 4);
  CopyRect(dst2.View(), {0, 0, 4, 4}, src.View(), {kMin, kMin, kMax, kMax});
  EXPECT_EQ(Pixels(dst2), std::vector<TColor>(16, 0));
}

TEST(FillRect, ClipsAndNormalises) {
  Bitmap b(6, 4);
  FillRect(b.View(), {8, 3, 4, -2}, 0x00010203);  // inverted and partly outside
  const Region clip = Region::FromRect({0, 0, 5, 2});
  FillRect(b.View(), {0, 0, 6, 4}, 0x00aaaaaa, &clip);
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 6; ++x) {
      TColor want = 0;
      if (x >= 4 && y < 3) want = 0x00010203;
      if (x < 5 && y < 2) want = 0x00aaaaaa;
      EXPECT_EQ(b.PixelColor(x, y), want) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace velora::transitions
