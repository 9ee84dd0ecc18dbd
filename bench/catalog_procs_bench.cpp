// The catalog procedures (styles 128 to 172) at 1920x1080: time per composed frame,
// averaged over the progress values 1..99, beside the cost of copying one whole frame.
// Resetting the screen to the old image happens outside the timed region.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/effects.h"

namespace vt = velora::transitions;

namespace {

constexpr std::int32_t kW = 1920;
constexpr std::int32_t kH = 1080;
constexpr std::uint32_t kSeed = 0x2F6B91u;

vt::Bitmap NoiseFrame(std::uint32_t seed) {
  vt::Bitmap b(kW, kH);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < kH; ++y) {
    std::uint8_t* row = b.Row(y);
    for (std::int32_t i = 0; i < kW * 3; ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

struct Frames {
  vt::Bitmap old_image = NoiseFrame(1);
  vt::Bitmap picture = NoiseFrame(2);
  vt::Canvas screen{NoiseFrame(3)};
};

Frames& GetFrames() {
  static Frames frames;
  return frames;
}

const vt::Rect kWhole{0, 0, kW, kH};

void BM_FrameCopyFloor(benchmark::State& state) {
  Frames& f = GetFrames();
  for (auto _ : state) {
    vt::CopyRect(f.screen.View(), kWhole, f.old_image.View(), kWhole);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopyFloor)->Unit(benchmark::kMicrosecond);

void Compose(Frames& f, const vt::TEffect& row, std::int32_t p, std::uint32_t seed) {
  const vt::FrameGeometry g = vt::MakeGeometry(kW, kH, p, 1);
  const vt::EffectArgs args{f.screen, f.picture, kW, kH, g.X, g.Y, p, seed};
  row.proc(args, row.variant);
}

void BM_Style(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::TEffect& row = vt::kProcedureEffects[static_cast<std::size_t>(state.range(0) - 128)];
  Compose(f, row, 50, kSeed);  // per-transition work (the dissolve's map) done once
  std::int32_t p = 1;
  for (auto _ : state) {
    state.PauseTiming();
    vt::CopyRect(f.screen.View(), kWhole, f.old_image.View(), kWhole);
    state.ResumeTiming();
    Compose(f, row, p, kSeed);
    benchmark::ClobberMemory();
    p = p % 99 + 1;
  }
  state.SetLabel(std::string(row.name));
}
BENCHMARK(BM_Style)->DenseRange(128, 172)->Unit(benchmark::kMicrosecond);

// The first dissolve frame of a transition, which draws the whole threshold map.
void BM_DissolveFirstFrame(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::TEffect& row = vt::kProcedureEffects[169 - 128];
  std::uint32_t seed = 1000;
  for (auto _ : state) {
    Compose(f, row, 50, ++seed);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DissolveFirstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
