// One composed frame per style at 1920x1080 through the transition control, beside the
// frame-copy floor (a plain copy of one frame) in the same run. A composed frame resets
// the screen to the old image and draws the effect, as the show does for every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <functional>

#include "transitions/effects.h"
#include "transitions/velorscreen.h"

namespace {

using namespace velora::transitions;

constexpr std::int32_t kW = 1920;
constexpr std::int32_t kH = 1080;

class BenchHost : public ControlHost {
 public:
  std::uint32_t TickCount() override { return 0; }
  void ProcessMessages(std::uint32_t) override {}
  void PostToMainThread(std::function<void()>) override {}
  void InvalidateRect(const Rect&) override {}
  void Update() override {}
  BitmapView Surface() override { return surface_.View(); }

 private:
  Bitmap surface_{1, 1};
};

Bitmap Pattern(std::uint8_t salt) {
  Bitmap b(kW, kH);
  for (std::int32_t y = 0; y < kH; ++y) {
    std::uint8_t* row = b.Row(y);
    for (std::int32_t x = 0; x < 3 * kW; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 3 + salt);
  }
  return b;
}

void BM_FrameCopyFloor(benchmark::State& state) {
  const Bitmap src = Pattern(1);
  Bitmap dst = Pattern(2);
  for (auto _ : state) {
    std::memcpy(dst.Data(), src.Data(), static_cast<std::size_t>(src.Stride()) * kH);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopyFloor)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrame(benchmark::State& state) {
  const auto style = static_cast<TShowStyle>(state.range(0));
  BenchHost host;
  TVelorscreen control(host);
  control.SetThreaded(false);
  control.SetAutoSize(false);
  control.SetBounds(0, 0, kW, kH);
  control.SetBgMode(TBackgroundMode::bmNone);
  control.SetStyle(0);
  control.SetPicture(Pattern(3));
  control.Execute();
  control.HandlePaint();
  control.SetManual(true);
  control.SetStyle(style);
  control.SetPicture(Pattern(4));
  control.Execute();
  std::int32_t p = 50;
  for (auto _ : state) {
    control.SetProgress(p);
    p = p == 50 ? 51 : 50;
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(EffectOf(style).family));
}
BENCHMARK(BM_ComposeFrame)->DenseRange(1, kStyleCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
