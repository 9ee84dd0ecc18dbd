// The cost of one mirror copy (the show's 1920 x 1080 frame stretched onto an extra
// monitor) against the frame-copy floor at the monitor's own size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <utility>

#include "bench_frames.h"
#include "transitions/bitmap.h"
#include "transitions/blit.h"

namespace {

namespace vt = velora::transitions;

// The extra monitors' sizes: the same as the show's, larger, smaller and another shape.
vt::Bitmap& Target(std::int32_t w, std::int32_t h) {
  static std::map<std::pair<std::int32_t, std::int32_t>, vt::Bitmap> targets;
  auto it = targets.find({w, h});
  if (it == targets.end()) it = targets.emplace(std::pair{w, h}, vt::Bitmap(w, h)).first;
  return it->second;
}

const vt::Bitmap& Show() {
  static const vt::Bitmap frame = velora::bench::NoiseFrame(1);
  return frame;
}

// The floor at the monitor's size: a plain copy of one frame of that size.
void BM_FloorAtMonitorSize(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  vt::Bitmap& dst = Target(w, h);
  static std::map<std::pair<std::int32_t, std::int32_t>, vt::Bitmap> sources;
  auto it = sources.find({w, h});
  if (it == sources.end()) {
    vt::Bitmap b(w, h);
    vt::StretchDraw(b.View(), {0, 0, w, h}, Show().View());
    it = sources.emplace(std::pair{w, h}, std::move(b)).first;
  }
  const vt::Rect whole{0, 0, w, h};
  for (auto _ : state) {
    vt::CopyRect(dst.View(), whole, it->second.View(), whole);
    benchmark::ClobberMemory();
  }
}

// One mirror tick: the show's frame stretched onto the monitor.
void BM_MirrorCopy(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  vt::Bitmap& dst = Target(w, h);
  for (auto _ : state) {
    vt::StretchDraw(dst.View(), {0, 0, w, h}, Show().View());
    benchmark::ClobberMemory();
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})
      ->Args({2560, 1440})
      ->Args({1280, 1024})
      ->Args({1080, 1920})
      ->Args({3840, 2160});
}

BENCHMARK(BM_FloorAtMonitorSize)->Apply(Sizes);
BENCHMARK(BM_MirrorCopy)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
