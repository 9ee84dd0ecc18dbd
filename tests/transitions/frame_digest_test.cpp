// Every style's frames, composed through the control as the show composes them, against
// digests recorded from the code before the effects took one shape: a reshaping of the
// catalog, the families or the control must leave every frame byte for byte as it was.
// With VELORA_RECORD_FRAME_DIGESTS=FILE the test writes the digests of the code it runs
// into FILE (the format of data/frame_digests.inc) instead of comparing.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_windows.h"
#include "slideshow/window_control_host.h"
#include "transitions/bitmap.h"
#include "transitions/effect_catalog.h"
#include "transitions/velorscreen.h"

namespace velora::transitions {
namespace {

// The progress values of the frames digested after the transition's first frame.
constexpr std::array<std::int32_t, 8> kProgress = {1, 10, 25, 50, 75, 90, 99, 100};
constexpr std::size_t kFrames = kProgress.size() + 1;

// One recorded case: a style at a size, the digest of each frame (the first one, then
// one per progress value) and the digest of what the window was shown meanwhile (every
// presented rectangle, when it was presented, the surface after each frame, and the
// shared generator at the end).
struct RecordedCase {
  TShowStyle style;
  std::int32_t width;
  std::int32_t height;
  std::array<std::uint64_t, kFrames> frames;
  std::uint64_t shown;
};

const std::vector<RecordedCase> kRecorded = {
#include "transitions/data/frame_digests.inc"
};

// An odd size, a larger one, and one taller than wide (its extents scale the height
// first); each with its own transition seed, one odd and one even among them, since the
// turning styles take their sense from the seed's parity.
struct SizeCase {
  std::int32_t width;
  std::int32_t height;
  std::uint32_t seed;
};
constexpr std::array<SizeCase, 3> kSizes = {{
    {.width = 97, .height = 61, .seed = 0x2F6B91u},
    {.width = 640, .height = 360, .seed = 0x7A3C5Eu},
    {.width = 75, .height = 128, .seed = 0x51D2E7u},
}};
constexpr std::uint32_t kGeneratorSeed = 0x1234567u;
// The window is this much wider and half as much taller than the pictures.
constexpr std::int32_t kMargin = 10;

// FNV-1a over 64 bits.
class Digest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      value_ ^= bytes[i];
      value_ *= 0x100000001B3ull;
    }
  }
  void Add(std::int64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
      b[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    Add(b, 8);
  }
  void Add(const Bitmap& bitmap) {
    Add(bitmap.Width());
    Add(bitmap.Height());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y)
      Add(bitmap.Row(y), static_cast<std::size_t>(bitmap.Width()) * 3);
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Pixels no compressor or coincidence helps with: a different noise for each seed.
Bitmap Noise(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Bitmap b(w, h);
  std::uint32_t s = seed;
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = b.Row(y);
    for (std::int32_t i = 0; i < 3 * w; ++i) {
      s = s * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(s >> 24);
    }
  }
  return b;
}

// The presents since the last call: their rectangles, and how many there were.
void AddPresents(Digest& d, platform::headless::HeadlessWindow& window, std::size_t& seen) {
  const auto& presents = window.presents();
  d.Add(static_cast<std::int64_t>(presents.size() - seen));
  for (; seen < presents.size(); ++seen) {
    const auto& r = presents[seen];
    d.Add(r.has_value());
    if (r) {
      d.Add(r->left);
      d.Add(r->top);
      d.Add(r->right);
      d.Add(r->bottom);
    }
  }
}

void AddSurface(Digest& d, platform::headless::HeadlessWindow& window) {
  const platform::SurfaceView s = window.Surface();
  for (std::int32_t y = 0; y < s.height; ++y)
    d.Add(s.data + s.stride * y, static_cast<std::size_t>(s.width) * 3);
}

// One style at one size, set up as the show sets up its control: a window a little
// larger than the pictures on the headless backend, the pictures centred in it, the old picture put
// on screen by an instant transition, then the transition to the new picture, its first frame
// composed by Execute and the others by moving the progress by hand.
RecordedCase Compose(TShowStyle style, const SizeCase& size) {
  const std::int32_t w = size.width, h = size.height;
  platform::headless::HeadlessEventLoop loop;
  platform::headless::HeadlessWindowSystem windows;
  std::unique_ptr<platform::Window> window_owner =
      windows.CreateTopWindow({0, 0, w + kMargin, h + kMargin / 2});
  auto& window = static_cast<platform::headless::HeadlessWindow&>(*window_owner);
  window.Show();
  slideshow::WindowControlHost host(loop, window);
  TVelorscreen control(host);
  control.Color = clBlack;
  control.Align = TAlign::alClient;
  control.SetAutoSize(false);
  control.SetBgMode(TBackgroundMode::bmNone);
  control.SetCenter(true);
  control.SetStretch(false);
  control.SetStretchFine(false);
  control.PaintStraightToSurface = true;
  control.SetBounds(0, 0, w + kMargin, h + kMargin / 2);
  control.SetThreaded(false);
  control.SetStep(4);
  control.SetDelay(30);
  control.FixedSeed = size.seed;
  host.SetControl(&control);
  SharedRandom::Seed(kGeneratorSeed);

  control.SetStyle(kNoEffect);
  control.SetPicture(Noise(w, h, 1));
  control.Execute();
  loop.ProcessMessages(0);

  RecordedCase out{.style = style, .width = w, .height = h, .frames = {}, .shown = 0};
  Digest shown;
  std::size_t presents = window.presents().size();
  // The first frame is composed by Execute; then the progress is moved by hand.
  bool first = true;
  control.OnProgress = [&first](TCustomVelorscreen& c) {
    if (first) c.SetManual(true);
    first = false;
  };
  control.SetStyle(style);
  control.SetPicture(Noise(w, h, 2));
  control.Execute();
  const auto frame_done = [&](std::size_t i) {
    Digest frame;
    frame.Add(control.ScreenBitmap());
    out.frames[i] = frame.Value();
    AddPresents(shown, window, presents);  // presented at once
    loop.ProcessMessages(0);
    AddPresents(shown, window, presents);  // presented by the queued paint
    AddSurface(shown, window);
  };
  frame_done(0);
  for (std::size_t i = 0; i < kProgress.size(); ++i) {
    control.SetProgress(kProgress[i]);
    frame_done(i + 1);
  }
  control.SetManual(false);
  loop.ProcessMessages(0);
  AddPresents(shown, window, presents);
  shown.Add(control.Busy());
  shown.Add(SharedRandom::State());
  out.shown = shown.Value();
  host.SetControl(nullptr);
  return out;
}

std::vector<RecordedCase> ComposeAll() {
  std::vector<RecordedCase> all;
  for (const SizeCase& size : kSizes)
    for (TShowStyle style = 1; style <= kStyleCount; ++style) all.push_back(Compose(style, size));
  return all;
}

void Write(const std::vector<RecordedCase>& cases, const char* path) {
  std::FILE* f = std::fopen(path, "w");
  ASSERT_NE(f, nullptr) << path;
  std::fprintf(f,
               "// Recorded by frame_digest_test (VELORA_RECORD_FRAME_DIGESTS): style, width,\n"
               "// height, the digests of the first frame and of progress 1, 10, 25, 50, 75,\n"
               "// 90, 99 and 100, and the digest of what the window was shown.\n"
               "// clang-format off\n");
  for (const RecordedCase& c : cases) {
    std::fprintf(f, "{%d, %d, %d, {", c.style, c.width, c.height);
    for (std::size_t i = 0; i < kFrames; ++i)
      std::fprintf(f, "%s0x%016" PRIx64 "u", i ? ", " : "", c.frames[i]);
    std::fprintf(f, "}, 0x%016" PRIx64 "u},\n", c.shown);
  }
  std::fprintf(f, "// clang-format on\n");
  std::fclose(f);
}

TEST(FrameDigests, EveryStyleComposesTheRecordedFrames) {
  const std::vector<RecordedCase> got = ComposeAll();
  if (const char* path = std::getenv("VELORA_RECORD_FRAME_DIGESTS")) {
    Write(got, path);
    GTEST_SKIP() << "recorded " << got.size() << " cases into " << path;
  }
  ASSERT_EQ(kRecorded.size(), got.size()) << "one recorded case per style and size";
  for (std::size_t i = 0; i < got.size(); ++i) {
    const RecordedCase& want = kRecorded[i];
    const RecordedCase& c = got[i];
    ASSERT_EQ(want.style, c.style);
    ASSERT_EQ(want.width, c.width);
    ASSERT_EQ(want.height, c.height);
    for (std::size_t f = 0; f < kFrames; ++f) {
      EXPECT_EQ(want.frames[f], c.frames[f])
          << "style " << c.style << " at " << c.width << "x" << c.height << ": the "
          << (f == 0 ? std::string("first frame") : "frame at " + std::to_string(kProgress[f - 1]));
    }
    EXPECT_EQ(want.shown, c.shown) << "style " << c.style << " at " << c.width << "x" << c.height
                                   << ": what the window was shown, or the generator";
  }
}

}  // namespace
}  // namespace velora::transitions
