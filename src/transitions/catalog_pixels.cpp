// The catalog procedures that mix the old image and the new picture byte by byte:
// pixelate, dissolve, random bars and channel mix.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "transitions/catalog_pixels.h"
#include "transitions/catalog_procs.h"

namespace velora::transitions {

namespace {

// Between the first and the last frame, with bitmaps of at least W x H pixels.
bool Fits(const EffectArgs& a) {
  const Bitmap& screen = a.screen.Image();
  return a.Between() && a.W > 0 && a.H > 0 && screen.Width() >= a.W && screen.Height() >= a.H &&
         a.picture.Width() >= a.W && a.picture.Height() >= a.H;
}

// s[i] takes n[i] where the threshold t[i] lies below `level`. Both bytes are read and
// one is kept by a mask, without branches, so that the loop becomes vector selects.
void SelectBytes(std::uint8_t* __restrict s, const std::uint8_t* __restrict n,
                 const std::uint8_t* __restrict t, std::size_t count, std::uint8_t level) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto mask = static_cast<std::uint8_t>(t[i] < level ? 0xFF : 0);
    s[i] = static_cast<std::uint8_t>((n[i] & mask) | (s[i] & ~mask));
  }
}

// s[i] := s[i] + ((w (n[i] - s[i])) >> 8) with the weight w of the byte's channel
// (weights[i mod 3]). Rows are taken in chunks of 48 bytes (16 pixels), a whole number of
// pixels and of vector registers, so the chunk loop vectorises.
void BlendChannels(std::uint8_t* __restrict s, const std::uint8_t* __restrict n, std::size_t count,
                   const std::array<std::int32_t, 3>& weights) {
  constexpr std::size_t kChunk = 48;
  std::array<std::int32_t, kChunk> w;
  for (std::size_t j = 0; j < kChunk; ++j) w[j] = weights[j % 3];
  std::size_t i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    for (std::size_t j = 0; j < kChunk; ++j) {
      const std::int32_t v = s[i + j];
      s[i + j] = static_cast<std::uint8_t>(v + ((w[j] * (n[i + j] - v)) >> 8));
    }
  }
  for (; i < count; ++i) {
    const std::int32_t v = s[i];
    s[i] = static_cast<std::uint8_t>(v + ((w[i % kChunk] * (n[i] - v)) >> 8));
  }
}

std::uint8_t Level(std::int32_t progress) {
  return static_cast<std::uint8_t>(std::clamp(progress, 0, 255));
}

// Every frame of a dissolve replays the same draws: one Random(100) per pixel, rows
// from the bottom up, each from left to right. They are drawn once per transition into
// a map, kept in the transition's state, holding each pixel's draw in its three bytes; a
// frame then shows the pixels whose draw lies below the progress, exactly as drawing them
// anew would.
struct ThresholdMap {
  std::uint32_t seed = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bytes;  // 3 * width per row, top row first
};

// The map of the transition's seed and size, drawn on its first frame. (A state handed
// to frames of another seed or size, as a benchmark may, gets its map drawn again.)
const ThresholdMap& DissolveMap(TransitionState& state, std::uint32_t seed, std::int32_t width,
                                std::int32_t height) {
  ThresholdMap& map = state.Get<ThresholdMap>();
  if (!map.bytes.empty() && map.seed == seed && map.width == width && map.height == height)
    return map;
  map.seed = seed;
  map.width = width;
  map.height = height;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  map.bytes.resize(row_bytes * static_cast<std::size_t>(height));
  RandomStateGuard saved;
  SharedRandom::Seed(seed);
  for (std::int32_t y = height - 1; y >= 0; --y) {
    std::uint8_t* row = map.bytes.data() + row_bytes * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const auto draw = static_cast<std::uint8_t>(Random(100));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = draw;
    }
  }
  return map;
}

// The draw of each column of the random bars, for the three bytes of each pixel; kept in
// the transition's state only so that frames reuse its memory.
struct ColumnDraws {
  std::vector<std::uint8_t> bytes;
};

}  // namespace

void BlendRect(Bitmap& screen, const Bitmap& picture, std::int32_t alpha, const Rect& rect) {
  const std::int32_t c = MulDiv(256, alpha, 100);
  const Rect r = Intersect(rect, {0, 0, std::min(screen.Width(), picture.Width()),
                                  std::min(screen.Height(), picture.Height())});
  if (r.Empty()) return;
  const std::size_t count = static_cast<std::size_t>(r.right - r.left) * 3;
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    std::uint8_t* s = screen.Row(y) + 3 * r.left;
    const std::uint8_t* n = picture.Row(y) + 3 * r.left;
    for (std::size_t i = 0; i < count; ++i) {
      s[i] = static_cast<std::uint8_t>(s[i] + ((c * (n[i] - s[i])) >> 8));
    }
  }
}

void Pixelate(const EffectArgs& args, FrameOut&) {
  if (!Fits(args)) return;
  const std::int32_t p = args.progress, W = args.W, H = args.H;
  Bitmap& screen = args.screen.Image();
  const bool late = p > 50;
  const Bitmap* source = late ? &args.picture : &screen;
  const std::int32_t f = late ? MulDiv(p - 100, 82, 50) + 180 : 180 - MulDiv(p, 82, 50);
  const std::int32_t ex = late ? W - args.X : args.X;
  const std::int32_t ey = late ? H - args.Y : args.Y;
  const std::int32_t xs = MulDiv(ex, f, 100);
  const std::int32_t ys = MulDiv(ey, f, 100);
  const std::int32_t sw = std::max(W - 2 * xs, 2);
  const std::int32_t sh = std::max(H - 2 * ys, 2);
  const Rect centre{xs, ys, xs + sw, ys + sh};
  if (p > 40 && p < 60) {
    BlendRect(screen, args.picture, 5 * p - 200, centre);
    source = &screen;
  }
  args.screen.CopyRect({-2 * xs, -2 * ys, W + 2 * xs, H + 2 * ys}, source->View(), centre);
}

void Dissolve(const EffectArgs& args, FrameOut&) {
  if (!Fits(args)) return;
  const ThresholdMap& map = DissolveMap(args.state, args.seed, args.W, args.H);
  Bitmap& screen = args.screen.Image();
  const std::size_t row_bytes = static_cast<std::size_t>(args.W) * 3;
  const std::uint8_t level = Level(args.progress);
  for (std::int32_t y = 0; y < args.H; ++y) {
    SelectBytes(screen.Row(y), args.picture.Row(y),
                map.bytes.data() + row_bytes * static_cast<std::size_t>(y), row_bytes, level);
  }
}

void RandomBars(const EffectArgs& args, FrameOut&) {
  if (!Fits(args)) return;
  Bitmap& screen = args.screen.Image();
  const std::size_t row_bytes = static_cast<std::size_t>(args.W) * 3;
  RandomStateGuard saved;
  SharedRandom::Seed(args.seed);
  if (args.variant & kAlongY) {
    // One draw per row, the bottom row first.
    for (std::int32_t y = args.H - 1; y >= 0; --y) {
      if (Random(100) < args.progress) std::memcpy(screen.Row(y), args.picture.Row(y), row_bytes);
    }
    return;
  }
  // One draw per column, left to right, kept for the three bytes of each pixel; the rows
  // then take the picture's bytes of the chosen columns.
  std::vector<std::uint8_t>& columns = args.state.Get<ColumnDraws>().bytes;
  columns.resize(row_bytes);
  for (std::int32_t x = 0; x < args.W; ++x) {
    const auto draw = static_cast<std::uint8_t>(Random(100));
    columns[3 * x] = columns[3 * x + 1] = columns[3 * x + 2] = draw;
  }
  const std::uint8_t level = Level(args.progress);
  for (std::int32_t y = 0; y < args.H; ++y) {
    SelectBytes(screen.Row(y), args.picture.Row(y), columns.data(), row_bytes, level);
  }
}

void ChannelMix(const EffectArgs& args, FrameOut&) {
  if (!Fits(args)) return;
  std::int32_t a = 0, b = 0;
  {
    RandomStateGuard saved;
    SharedRandom::Seed(args.seed);
    a = Random(3);
    do {
      b = Random(3);
    } while (b == a);
  }
  const std::int32_t c = 3 - a - b;
  const std::int32_t p = args.progress;
  // Weight of each byte of a pixel: 256 switches it to the picture, 0 keeps it.
  std::array<std::int32_t, 3> d{};
  if (p <= 33) {
    d[a] = MulDiv(256, p, 33);
  } else if (p <= 66) {
    d[a] = 256;
    d[b] = MulDiv(256, p - 33, 33);
  } else {
    d[a] = d[b] = 256;
    d[c] = MulDiv(256, p - 66, 33);
  }
  Bitmap& screen = args.screen.Image();
  const std::size_t row_bytes = static_cast<std::size_t>(args.W) * 3;
  for (std::int32_t y = 0; y < args.H; ++y) {
    BlendChannels(screen.Row(y), args.picture.Row(y), row_bytes, d);
  }
}

}  // namespace velora::transitions
