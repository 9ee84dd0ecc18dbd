// The region and self-drawn styles at 1920x1080, each to be read beside the cost of
// copying one whole frame. A region style's frame is building its region and drawing the
// whole picture through it; a self-drawn style's frame is drawing it into the screen.
#include <benchmark/benchmark.h>

#include "bench_frames.h"

#include <cstdint>
#include <random>
#include <string>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/effect_catalog.h"
#include "transitions/region.h"
#include "transitions/region_styles.h"
#include "transitions/self_drawn_styles.h"

namespace vt = velora::transitions;

namespace {

using velora::bench::kH;
using velora::bench::kW;
using velora::bench::NoiseFrame;
// Both kinds of style get the same step in their geometry, so it can't account for a difference
// between their timings.
constexpr std::int32_t kStep = 4;

// Each bitmap has its own noise seed, so drawing the picture changes what the screen holds.
struct Frames {
  vt::Bitmap picture = NoiseFrame(1);
  vt::Bitmap old_image = NoiseFrame(2);
  vt::Canvas screen{NoiseFrame(3)};
  vt::TransitionState state;
};

// The bitmaps are made on the first call, ahead of the timed loop, and shared by every benchmark
// here. The screen is not reset between runs, so each starts on what the last one drew.
Frames& GetFrames() {
  static Frames frames;
  return frames;
}

void BM_FrameCopyFloor(benchmark::State& state) {
  Frames& f = GetFrames();
  velora::bench::CopyFrameLoop(state, f.screen.View(), f.picture.View());
}

void BM_RegionStyle(benchmark::State& state) {
  Frames& f = GetFrames();
  const auto style = static_cast<vt::TShowStyle>(state.range(0));
  const vt::FrameGeometry g =
      vt::MakeGeometry(kW, kH, static_cast<std::int32_t>(state.range(1)), kStep);
  // Declared outside the loop so the count outlives it; style and geometry stay fixed during a
  // run, so the last frame's count stands for the run.
  std::size_t spans = 0;
  for (auto _ : state) {
    const vt::Region region = vt::StyleRegion(style, g);
    vt::Draw(f.screen.View(), 0, 0, f.picture.View(), &region);
    spans = region.SpanCount();
    // Makes the compiler treat the pixels as read, so it can't drop the drawing as unused.
    benchmark::ClobberMemory();
  }
  state.counters["spans"] = static_cast<double>(spans);
}

void BM_SelfDrawnStyle(benchmark::State& state) {
  Frames& f = GetFrames();
  const auto style = static_cast<vt::TShowStyle>(state.range(0));
  const vt::FrameGeometry g =
      vt::MakeGeometry(kW, kH, static_cast<std::int32_t>(state.range(1)), kStep);
  const vt::TEffect& row = vt::EffectOf(style);
  const vt::EffectArgs args{.screen = f.screen,
                            .picture = f.picture,
                            .W = g.W,
                            .H = g.H,
                            .X = g.X,
                            .Y = g.Y,
                            .P = g.P,
                            .progress = g.p,
                            .seed = 0,
                            .variant = row.variant,
                            .state = f.state};
  for (auto _ : state) {
    // Made anew for each frame, whereas f.state in args carries over between frames and
    // benchmarks.
    vt::FrameOut out;
    row.draw(args, out);
    benchmark::ClobberMemory();
  }
}

void RegisterAll() {
  benchmark::RegisterBenchmark("FrameCopyFloor", BM_FrameCopyFloor)->Unit(benchmark::kMicrosecond);
  for (std::int64_t style = 58; style <= 127; ++style) {
    // The fade and the pivots draw themselves; the others draw through a region.
    const vt::EffectFn draw = vt::EffectOf(static_cast<vt::TShowStyle>(style)).draw.Function();
    // The catalog's function pointer decides, so a style with a new self-drawing function must be
    // added here or it is timed through StyleRegion.
    const bool self_drawn = draw == vt::DrawFadeStyle || draw == vt::DrawPivotStyle;
    for (const std::int64_t p : {25, 50, 75}) {
      const std::string name = "Style" + std::to_string(style) + "/p" + std::to_string(p);
      // The order of Args is what range(0) and range(1) read. The library appends both to the
      // name, so style 58 at 25 is listed as Style58/p25/58/25.
      benchmark::RegisterBenchmark(name.c_str(), self_drawn ? BM_SelfDrawnStyle : BM_RegionStyle)
          ->Args({style, p})
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
