// A long show on the headless backend: a hundred thousand picture changes on the virtual
// clock across every style and fit mode, with broken pictures among the good ones. The
// heap in use and the open descriptors (handles on Windows) must stay flat once the show
// has warmed up. It is a leak test, so the margins are generous and nothing is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h>
#else
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELORA_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORA_SOAK_SANITIZED 1
#endif
#endif
#if defined(VELORA_SOAK_SANITIZED)
// The sanitizer runtime's count of live allocations (its allocator replaces malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "common/files.h"
#include "platform/headless/headless_windows.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/picture_runner.h"
#include "slideshow/saver_fixture.h"
#include "transitions/effect_catalog.h"

namespace velora::slideshow {
namespace {

namespace fs = std::filesystem;

// What the process holds: bytes allocated and not yet freed, and open descriptors or
// handles.
struct Holdings {
  std::uint64_t heap_bytes = 0;
  std::uint64_t handles = 0;
};

Holdings Measure() {
  Holdings h;
#if defined(VELORA_SOAK_SANITIZED)
  h.heap_bytes = __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS_EX counters{};
  if (K32GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
    h.heap_bytes = counters.PrivateUsage;
#else
  const struct mallinfo2 info = mallinfo2();
  h.heap_bytes = info.uordblks + info.hblkhd;
#endif
#if defined(_WIN32)
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count)) h.handles = count;
#else
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
    ++h.handles;
#endif
  return h;
}

constexpr std::int32_t kScreenW = 32, kScreenH = 24;
#if defined(VELORA_SOAK_SANITIZED) || defined(_WIN32)
// The sanitizers and the Windows build under wine make each change several times slower
// (the sanitizers also report what is never freed themselves); a fifth of the run still
// shows a heap that grows.
constexpr std::uint64_t kChanges = 20000;
constexpr std::uint64_t kWarmUp = 4000;
#else
constexpr std::uint64_t kChanges = 100000;
constexpr std::uint64_t kWarmUp = 10000;
#endif
// A fit mode holds for this many changes, then the next one takes over.
constexpr std::uint64_t kChangesPerFit = 500;
constexpr std::int32_t kFitModes = 5;
// A leak of a hundred bytes or more per change exceeds these over the measured changes; the
// heap's own bookkeeping and the log's first lines stay well within them.
constexpr std::uint64_t kHeapMargin = 2u << 20;
constexpr std::uint64_t kHandleMargin = 2;

class SoakTest : public testing::SaverFixture {
 protected:
  SoakTest() {
    windows().set_monitors({{platform::PixelRect{0, 0, kScreenW, kScreenH}, true}});
    host::TSaverSetting& s = settings();
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = s.OnlyEscKeyExit = false;
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = 1;  // the fastest: ten frames a change
    s.Position = 0;
    s.AllowedEffects.reset();
    for (transitions::TShowStyle style = 1; style <= transitions::kStyleCount; ++style)
      s.AllowedEffects.set(style);
    // Good pictures smaller, larger, wider and taller than the screen, so every fit mode
    // scales, crops, stretches or tiles; broken ones that every turn skips.
    s.PictureList = {
        WritePicture("small.bmp", 8, 6, 0x0000FF),
        WritePicture("large.bmp", 80, 60, 0x00FF00),
        WritePicture("wide.bmp", 64, 10, 0xFF0000),
        WritePicture("tall.bmp", 10, 50, 0x00FFFF),
        WriteFile("empty.bmp", ""),
        folder_ + "missing.bmp",
        WriteFile("text.bmp", "this is not a picture\n"),
        WriteFile("cut.bmp", testing::BmpBytes(20, 20, 0xFFFFFF).substr(0, 70)),
        WritePicture("square.bmp", 24, 24, 0xFF00FF),
    };
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + name;
    std::ofstream(files::U8Path(path), std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(SoakTest, HeapAndHandlesStayFlatOverAHundredThousandChanges) {
  TFullscreenForm form(context_);
  form.Show();
  TRunVelorscreen& runner = *form.RunScreen();
  transitions::TVelorscreen& control = runner.ShowControl();

  std::uint64_t changes = 0;
  std::set<transitions::TShowStyle> styles;
  std::set<std::int32_t> fits;
  auto chained = control.OnComplete;
  control.OnComplete = [&](transitions::TCustomVelorscreen& c) {
    ++changes;
    styles.insert(control.Style());
    fits.insert(settings().ImageSize);
    if (changes % kChangesPerFit == 0) {
      settings().ImageSize = static_cast<std::int32_t>((changes / kChangesPerFit) % kFitModes);
      runner.ApplySettings();
    }
    chained(c);
  };

  auto& window = static_cast<platform::headless::HeadlessWindow&>(form.window());
  // The clock moves in steps of a thousand seconds; the window's record of presents is
  // a test's observation, not the show's, so it is dropped as the show goes.
  auto run_until = [&](std::uint64_t target) {
    while (changes < target && !loop().QuitRequested()) {
      loop().RunFor(1000u * 1000u);
      window.ForgetPresents();
    }
  };

  run_until(kWarmUp);
  const Holdings warm = Measure();
  run_until(kChanges);
  const Holdings end = Measure();

  ASSERT_FALSE(loop().QuitRequested());
  ASSERT_GE(changes, kChanges);
  EXPECT_EQ(styles.size(), static_cast<std::size_t>(transitions::kStyleCount));
  EXPECT_EQ(fits.size(), static_cast<std::size_t>(kFitModes));
  // The show still puts good pictures on the screen.
  EXPECT_FALSE(control.Picture().Empty());

  RecordProperty("heap_bytes_after_warm_up", std::to_string(warm.heap_bytes));
  RecordProperty("heap_bytes_at_end", std::to_string(end.heap_bytes));
  RecordProperty("handles_after_warm_up", std::to_string(warm.handles));
  RecordProperty("handles_at_end", std::to_string(end.handles));
  EXPECT_LE(end.heap_bytes, warm.heap_bytes + kHeapMargin)
      << "heap grew from " << warm.heap_bytes << " to " << end.heap_bytes << " bytes";
  EXPECT_LE(end.handles, warm.handles + kHandleMargin)
      << "open handles grew from " << warm.handles << " to " << end.handles;
}

}  // namespace
}  // namespace velora::slideshow
