// The catalog procedures (styles 128 to 172) at 1920x1080: time per composed frame,
// averaged over the progress values 1..99, beside the cost of copying one whole frame.
// Resetting the screen to the old image happens outside the timed region.
#include <benchmark/benchmark.h>

#include "bench_frames.h"

#include <cstdint>
#include <random>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/effect_catalog.h"

namespace vt = velora::transitions;

namespace {

using velora::bench::kH;
using velora::bench::kW;
using velora::bench::NoiseFrame;
constexpr std::uint32_t kSeed = 0x2F6B91u;

struct Frames {
  vt::Bitmap old_image = NoiseFrame(1);
  vt::Bitmap picture = NoiseFrame(2);
  vt::Canvas screen{NoiseFrame(3)};
  vt::TransitionState state;  // the state of one transition, kept across its frames
};

Frames& GetFrames() {
  static Frames frames;
  return frames;
}

const vt::Rect kWhole{0, 0, kW, kH};

void BM_FrameCopyFloor(benchmark::State& state) {
  Frames& f = GetFrames();
  velora::bench::CopyFrameLoop(state, f.screen.View(), f.old_image.View());
}
BENCHMARK(BM_FrameCopyFloor)->Unit(benchmark::kMicrosecond);

void Compose(Frames& f, const vt::TEffect& row, std::int32_t p, std::uint32_t seed) {
  const vt::FrameGeometry g = vt::MakeGeometry(kW, kH, p, 1);
  const vt::EffectArgs args{.screen = f.screen,
                            .picture = f.picture,
                            .W = kW,
                            .H = kH,
                            .X = g.X,
                            .Y = g.Y,
                            .P = g.P,
                            .progress = p,
                            .seed = seed,
                            .variant = row.variant,
                            .state = f.state};
  vt::FrameOut out;
  row.draw(args, out);
}

void BM_Style(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::TEffect& row = vt::EffectOf(static_cast<vt::TShowStyle>(state.range(0)));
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

// The first dissolve frame of a transition, which draws the whole threshold map (a new
// seed each time, as each transition has its own).
void BM_DissolveFirstFrame(benchmark::State& state) {
  Frames& f = GetFrames();
  const vt::TEffect& row = vt::EffectOf(169);
  std::uint32_t seed = 1000;
  for (auto _ : state) {
    Compose(f, row, 50, ++seed);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DissolveFirstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
