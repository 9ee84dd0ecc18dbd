// One composed frame per style at 1920x1080 and at 4K (3840x2160) through the transition
// control, beside the frame-copy floor (a plain copy of one frame of the same size) in the
// same run. A composed frame resets the screen to the old image and draws the effect, as
// the show does for every frame. At 4K every style should stay within 8.3 ms, a 120 Hz
// frame.
#include <benchmark/benchmark.h>

#include "bench_frames.h"

#include <deque>
#include <functional>
#include <map>
#include <tuple>

#include "transitions/effect_catalog.h"
#include "transitions/velorscreen.h"

namespace {

using namespace velora::transitions;

using velora::bench::k4KH;
using velora::bench::k4KW;
using velora::bench::kH;
using velora::bench::kW;
using velora::bench::NoiseFrame;

class BenchHost : public ControlHost {
 public:
  std::uint32_t TickCount() override { return 0; }
  void ProcessMessages(std::uint32_t) override {}
  void PostToMainThread(std::function<void()>) override {}
  void InvalidateRect(const Rect&) override {}
  void Update() override {}
  BitmapView Surface() override { return surface_.View(); }
  void ReportError(std::string_view, std::string_view) override {}  // not threaded

 private:
  Bitmap surface_{1, 1};
};

void BM_FrameCopyFloor(benchmark::State& state) {
  const Bitmap src = NoiseFrame(1);
  Bitmap dst = NoiseFrame(2);
  velora::bench::CopyFrameLoop(state, dst.View(), src.View());
}
BENCHMARK(BM_FrameCopyFloor)->Unit(benchmark::kMicrosecond);

void BM_FrameCopyFloor4K(benchmark::State& state) {
  const Bitmap src = NoiseFrame(1, k4KW, k4KH);
  Bitmap dst = NoiseFrame(2, k4KW, k4KH);
  velora::bench::CopyFrameLoop(state, dst.View(), src.View());
}
BENCHMARK(BM_FrameCopyFloor4K)->Unit(benchmark::kMicrosecond);

// The two pictures of a transition at a size, made once for all styles (a 4K noise frame
// takes longer to make than many frames take to compose).
const Bitmap& Picture(std::uint32_t seed, std::int32_t w, std::int32_t h) {
  static std::map<std::tuple<std::uint32_t, std::int32_t, std::int32_t>, Bitmap> made;
  auto it = made.find({seed, w, h});
  if (it == made.end()) it = made.emplace(std::tuple{seed, w, h}, NoiseFrame(seed, w, h)).first;
  return it->second;
}

void ComposeFrames(benchmark::State& state, std::int32_t w, std::int32_t h) {
  const auto style = static_cast<TShowStyle>(state.range(0));
  BenchHost host;
  TVelorscreen control(host);
  control.SetThreaded(false);
  control.SetAutoSize(false);
  control.SetBounds(0, 0, w, h);
  control.SetBgMode(TBackgroundMode::bmNone);
  control.SetStyle(0);
  control.SetPicture(Picture(3, w, h));
  control.Execute();
  control.HandlePaint();
  control.SetManual(true);
  control.SetStyle(style);
  control.SetPicture(Picture(4, w, h));
  control.Execute();
  // One frame first, which makes what the transition keeps for its frames (the dissolve's
  // map): the loop times the frames that follow.
  control.SetProgress(51);
  std::int32_t p = 50;
  for (auto _ : state) {
    control.SetProgress(p);
    p = p == 50 ? 51 : 50;
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(EffectOf(style).family));
}

void BM_ComposeFrame(benchmark::State& state) {
  ComposeFrames(state, kW, kH);
}
BENCHMARK(BM_ComposeFrame)->DenseRange(1, kStyleCount)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrame4K(benchmark::State& state) {
  ComposeFrames(state, k4KW, k4KH);
}
BENCHMARK(BM_ComposeFrame4K)->DenseRange(1, kStyleCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
