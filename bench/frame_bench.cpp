// Frame primitives at 1920x1080: copies, stretches and region building, each to be read
// beside the cost of copying one whole frame.
#include <benchmark/benchmark.h>

#include "bench_frames.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/region.h"

namespace vt = velora::transitions;

namespace {

using velora::bench::kH;
using velora::bench::kW;
using velora::bench::NoiseFrame;

std::vector<vt::Rect> RandomRects(int n, int max_size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1), s(1, max_size);
  std::vector<vt::Rect> rects;
  for (int i = 0; i < n; ++i) {
    const int l = x(rng), t = y(rng);
    rects.push_back({l, t, l + s(rng), t + s(rng)});
  }
  return rects;
}

struct Frames {
  vt::Bitmap src = NoiseFrame(1);
  vt::Bitmap dst = NoiseFrame(2);
};

Frames& GetFrames() {
  static Frames frames;
  return frames;
}

const vt::Rect kWhole{0, 0, kW, kH};

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * std::int64_t{kW} * kH * 3);
}

void BM_FrameCopyFloor(benchmark::State& state) {
  Frames& f = GetFrames();
  velora::bench::CopyFrameLoop(state, f.dst.View(), f.src.View());
  SetBytes(state);
}
BENCHMARK(BM_FrameCopyFloor);

void BM_CopyThroughThousandRects(benchmark::State& state) {
  Frames& f = GetFrames();
  const std::vector<vt::Rect> rects = RandomRects(1000, 200, 7);
  const vt::Region clip = vt::Region::FromRects(rects);
  state.counters["bands"] = static_cast<double>(clip.BandCount());
  state.counters["spans"] = static_cast<double>(clip.SpanCount());
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), kWhole, f.src.View(), kWhole, &clip);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyThroughThousandRects);

// The middle part of the source stretched over the whole frame.
void BM_Stretch2x(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::Rect src{kW / 4, kH / 4, kW / 4 + kW / 2, kH / 4 + kH / 2};
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), kWhole, f.src.View(), src);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Stretch2x);

// The whole source squeezed to 0.7 of its size (1344x756).
void BM_Stretch07x(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::Rect dst{0, 0, kW * 7 / 10, kH * 7 / 10};
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), dst, f.src.View(), kWhole);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Stretch07x);

// A whole frame mirrored left to right at the same size.
void BM_MirroredStretch(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::Rect dst{kW, 0, 0, kH};
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), dst, f.src.View(), kWhole);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_MirroredStretch);

// A frame squeezed into its own right half (a little less than half, as the horizontal
// squeeze draws it at most frames): the copy runs within one bitmap.
void BM_SqueezeInPlace(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::Rect dst{kW / 2 - 19, 0, kW, kH};
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), dst, f.dst.View(), kWhole);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SqueezeInPlace);

// The whole source squeezed horizontally to just under half its width, as the
// rectangle styles draw the new picture.
void BM_SqueezeHalfWidth(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::Rect dst{0, 0, kW / 2 - 19, kH};
  for (auto _ : state) {
    vt::CopyRect(f.dst.View(), dst, f.src.View(), kWhole);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SqueezeHalfWidth);

void BM_Region5000Rects(benchmark::State& state) {
  const std::vector<vt::Rect> rects = RandomRects(5000, 100, 11);
  std::size_t bands = 0;
  for (auto _ : state) {
    vt::Region r = vt::Region::FromRects(rects);
    bands = r.BandCount();
    benchmark::DoNotOptimize(r);
  }
  state.counters["bands"] = static_cast<double>(bands);
}
BENCHMARK(BM_Region5000Rects);

void BM_RegionEllipse(benchmark::State& state) {
  for (auto _ : state) {
    vt::Region r = vt::Region::Ellipse({-100, -50, kW + 100, kH + 50}, kWhole);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RegionEllipse);

void BM_RegionPolygon200(benchmark::State& state) {
  // A star-shaped polygon of 200 points with random radii: concave, not self-crossing.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> radius(0.3, 1.0);
  std::vector<vt::Point> points;
  for (int i = 0; i < 200; ++i) {
    const double a = i * 2 * 3.14159265358979 / 200, r = radius(rng);
    points.push_back({static_cast<std::int32_t>(kW / 2 + r * kW / 2 * std::cos(a)),
                      static_cast<std::int32_t>(kH / 2 + r * kH / 2 * std::sin(a))});
  }
  for (auto _ : state) {
    vt::Region r = vt::Region::Polygon(points, kWhole);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RegionPolygon200);

}  // namespace

BENCHMARK_MAIN();
