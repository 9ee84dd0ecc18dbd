// The WIC picture decoder over the committed fixture files (run under wine64): the same
// quadrants, orientations and refusals as the Linux decoder gives for the same files.
#include <windows.h>
// After <windows.h>, which it needs.
#include <wincodec.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/quadrants.h"

namespace velora::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velora::testing::ExpectQuadrants;
using velora::testing::PixelAt;
using velora::testing::Rgb;

// The folder comes from a macro, so it is fixed when the test is compiled.
std::string Fixture(const std::string& name) {
  return std::string(VELORA_PICTURE_FIXTURES) + "/" + name;
}

// Gives each test a native platform with its picture decoder and a scratch folder. GoogleTest
// builds a new fixture object for each test, so no decoder state passes from one to the next
// through platform_.
class WicPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(platform_.pictures, nullptr);
    // The process id keeps runs side by side apart, and the test name does the same for tests
    // within one run.
    dir_ = fs::temp_directory_path() /
           ("velora-wic-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name of a parameterised test contains a slash, as in "ComesOutUpright/0", so the path
    // can be two new levels deep and needs create_directories.
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  DecodeResult Decode(const std::string& path, const DecodeLimits& limits = {}) {
    return platform_.pictures->Decode(path, limits);
  }
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  Platform platform_ = CreateNativePlatform(0, nullptr);
  fs::path dir_;
};

// One row of the Formats table: format is the name the decoder must report, which for
// png-named.jpg differs from the extension.
struct FormatCase {
  const char* file;
  const char* format;
  int tolerance;  // 0 for lossless formats
  bool alpha;     // the bottom-right quadrant is half transparent
};

class WicFormatTest : public WicPicturesTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(WicFormatTest, DecodesQuadrantsAtFullSize) {
  const FormatCase& c = GetParam();
  const DecodeResult r = Decode(Fixture(c.file));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, c.format);
  EXPECT_EQ(r.picture.width, 32);
  EXPECT_EQ(r.picture.height, 16);
  // The scale is counted in eighths, so 8 means 8/8. No wanted size is passed, so nothing may be
  // reduced.
  EXPECT_EQ(r.picture.scale_eighths, 8);
  ExpectQuadrants(r.picture, c.tolerance);
  // An opaque picture must come with no alpha plane at all, not with one filled with 255.
  if (!c.alpha) {
    EXPECT_TRUE(r.picture.alpha.empty());
    return;
  }
  // Alpha is one byte per pixel without row padding: 32 x 16 gives 512 bytes, indexed by y * 32 +
  // x and not through the stride.
  ASSERT_EQ(r.picture.alpha.size(), 32u * 16u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      // At (16, 8), index 272, 128 is expected; its left neighbour at index 271 must be 255. One
      // step either way is allowed. ASSERT stops at the first wrong pixel instead of reporting
      // hundreds.
      ASSERT_NEAR(r.picture.alpha[y * 32 + x], x >= 16 && y >= 8 ? 128 : 255, 1) << x << "," << y;
    }
  }
}

// The formats every Windows has a codec for; the content decides, not the name.
INSTANTIATE_TEST_SUITE_P(Formats, WicFormatTest,
                         ::testing::Values(FormatCase{"quad.jpg", "jpeg", 8, false},
                                           FormatCase{"quad.png", "png", 0, true},
                                           // The first frame (the second is magenta).
                                           FormatCase{"quad.gif", "gif", 0, false},
                                           FormatCase{"quad.tif", "tiff", 0, false},
                                           FormatCase{"quad.bmp", "bmp", 0, false},
                                           FormatCase{"quad.ico", "ico", 0, false},
                                           FormatCase{"png-named.jpg", "png", 0, true}),
                         [](const auto& info) {
                           // The file name becomes the test name, where GoogleTest takes letters,
                           // digits and underscores: "png-named.jpg" turns into "png_named_jpg".
                           // Files added to the table must stay distinct after this change.
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values other than EOF.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A palette picture with a transparent entry keeps it as alpha: 0 in the bottom-right
// quadrant, opaque elsewhere, the other quadrants in their colours.
TEST_F(WicPicturesTest, AGifKeepsItsTransparentPaletteEntry) {
  const DecodeResult r = Decode(Fixture("quad-transparent.gif"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, "gif");
  ASSERT_EQ(r.picture.width, 32);
  ASSERT_EQ(r.picture.height, 16);
  ASSERT_EQ(r.picture.alpha.size(), 32u * 16u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Compared exactly, because a GIF palette entry is either transparent or not.
      ASSERT_EQ(r.picture.alpha[y * 32 + x], x >= 16 && y >= 8 ? 0 : 255) << x << "," << y;
    }
  }
  struct Spot {
    int x, y;
    Rgb want;
  };
  // Each spot lies well inside its quadrant, away from the borders at x = 16 and y = 8. The
  // transparent quadrant is left out, so its colour is not tested.
  for (const Spot& s :
       {Spot{4, 4, {255, 0, 0}}, Spot{27, 4, {0, 255, 0}}, Spot{4, 11, {0, 0, 255}}}) {
    const Rgb got = PixelAt(r.picture, s.x, s.y);
    EXPECT_EQ(got.r, s.want.r) << s.x << "," << s.y;
    EXPECT_EQ(got.g, s.want.g) << s.x << "," << s.y;
    EXPECT_EQ(got.b, s.want.b) << s.x << "," << s.y;
  }
}

// Formats whose codec a system may lack: decoded right where it has one, refused with a
// reason where not.
TEST_F(WicPicturesTest, OptionalCodecsDecodeOrAreRefusedCleanly) {
  for (const char* file : {"quad.webp", "quad.heic", "quad.avif"}) {
    SCOPED_TRACE(file);
    const DecodeResult r = Decode(Fixture(file));
    // Either branch passes, so a green run does not show that the system has these codecs. The
    // tolerance of 12 allows for lossy coding.
    if (r.ok) {
      EXPECT_EQ(r.picture.width, 32);
      ExpectQuadrants(r.picture, 12);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

class WicOrientationTest : public WicPicturesTest, public ::testing::WithParamInterface<int> {};

TEST_P(WicOrientationTest, ComesOutUpright) {
  const DecodeResult r = Decode(Fixture("orient-" + std::to_string(GetParam()) + ".jpg"));
  ASSERT_TRUE(r.ok) << r.error;
  // The size must be the one after turning: EXIF orientations 5 to 8 swap the sides, yet width and
  // height have to come out as 32 and 16 for every parameter.
  EXPECT_EQ(r.picture.width, 32);
  EXPECT_EQ(r.picture.height, 16);
  ExpectQuadrants(r.picture, 8);
}

// The end of Range is exclusive, so this runs 1 to 8, from orient-1.jpg to orient-8.jpg.
INSTANTIATE_TEST_SUITE_P(AllEight, WicOrientationTest, ::testing::Range(1, 9));

// The reason is matched as a substring, which leaves the rest of the message free to change.
struct BrokenCase {
  const char* file;
  const char* reason;  // a part of the error text
};

class WicBrokenTest : public WicPicturesTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(WicBrokenTest, IsRefusedWithAReason) {
  const DecodeResult r = Decode(Fixture(GetParam().file));
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.error, HasSubstr(GetParam().reason));
  // A refusal must not hand over a partly filled buffer.
  EXPECT_TRUE(r.picture.pixels.empty());
}

// The huge fixtures state sizes far beyond the limits in their headers: refused before
// anything of that size is allocated.
INSTANTIATE_TEST_SUITE_P(Fixtures, WicBrokenTest,
                         ::testing::Values(BrokenCase{"garbage.jpg", "unknown picture format"},
                                           BrokenCase{"huge.png", "too large"},
                                           BrokenCase{"huge.jpg", "too large"},
                                           BrokenCase{"huge.gif", "too large"},
                                           BrokenCase{"no-such-file.png", "not found"}));

// A truncated file must not crash the decoder: either the system's codec refuses it with
// a reason, or it gives a picture of the stated size.
TEST_F(WicPicturesTest, TruncatedPicturesAreRefusedOrComeWhole) {
  for (const char* file : {"truncated.jpg", "truncated.png"}) {
    SCOPED_TRACE(file);
    const DecodeResult r = Decode(Fixture(file));
    if (r.ok) {
      EXPECT_GT(r.picture.width, 0);
      // Only sizes are compared, since what a codec puts in the missing part is its own affair.
      // The cast comes before the multiplication so that it is done in size_t.
      EXPECT_EQ(r.picture.pixels.size(),
                static_cast<std::size_t>(r.picture.stride) * r.picture.height);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

TEST_F(WicPicturesTest, RefusesEmptyAndTextFilesAndFolders) {
  std::ofstream(Temp("empty.jpg")).close();
  // The temporary stream closes at the end of the statement, so the text is on disk before Decode
  // opens the file.
  std::ofstream(Temp("text.png")) << "not a picture at all\n";
  // For an empty file the refusal counts and its wording is left open, unlike the two cases below.
  EXPECT_FALSE(Decode(Temp("empty.jpg")).ok);
  EXPECT_THAT(Decode(Temp("text.png")).error, HasSubstr("unknown picture format"));
  EXPECT_THAT(Decode(dir_.string()).error, HasSubstr("not found"));
}

TEST_F(WicPicturesTest, LimitsAreInclusive) {
  for (const char* file : {"quad.png", "quad.jpg"}) {
    SCOPED_TRACE(file);
    DecodeLimits limits;
    // The fixtures are 32 x 16, which is 512 pixels, so both limits are met exactly. Each is then
    // lowered by one while the other stays at its exact value, so each refusal comes from one
    // limit alone.
    limits.max_side = 32;
    limits.max_pixels = 512;
    EXPECT_TRUE(Decode(Fixture(file), limits).ok);
    limits.max_side = 31;
    EXPECT_THAT(Decode(Fixture(file), limits).error, HasSubstr("too large"));
    limits.max_side = 32;
    limits.max_pixels = 511;
    EXPECT_THAT(Decode(Fixture(file), limits).error, HasSubstr("too large"));
  }
}

// Writes a JPEG of the four quadrants through the system's own encoder.
void WriteQuadrantJpeg(const std::wstring& path, UINT width, UINT height) {
  // COM must already be initialised on the calling thread. The ASSERT macros return from this
  // function and therefore need it to be void; a failure here does not by itself end the calling
  // test.
  IWICImagingFactory* factory = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory,
                                            reinterpret_cast<void**>(&factory)));
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(&stream));
  ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
  // WIC fixes the order of calls: the encoder gets its stream before it makes a frame, and the
  // frame is initialised before its size and format are set and its pixels written.
  ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder));
  ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache));
  ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr));
  ASSERT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
  ASSERT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
  // SetPixelFormat changes its argument to the nearest format the encoder supports. The check
  // after it matters because the loop below writes bytes in the order blue, green, red.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
  ASSERT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat24bppBGR));
  // Rows are rounded up to a multiple of four bytes: a width of 5 needs 15 and gets 16, while 1600
  // needs 4800 and stays there.
  const UINT stride = (width * 3 + 3) & ~3u;
  std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      // The right half adds 1 to the index and the lower half adds 2. In a 1600 x 1200 picture
      // (800, 0) takes entry 1, (0, 600) entry 2 and (800, 600) entry 3.
      const Rgb c = velora::testing::kQuadrants[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
      BYTE* p = pixels.data() + y * stride + x * 3;
      p[0] = static_cast<BYTE>(c.b);
      p[1] = static_cast<BYTE>(c.g);
      p[2] = static_cast<BYTE>(c.r);
    }
  }
  ASSERT_HRESULT_SUCCEEDED(
      frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()), pixels.data()));
  // The frame is committed before the encoder; the file is not complete until both are done.
  ASSERT_HRESULT_SUCCEEDED(frame->Commit());
  ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
  frame->Release();
  encoder->Release();
  // Dropping the stream lets go of the file, which the decoder opens next.
  stream->Release();
  factory->Release();
}

// Collects the rows a decoder hands over.
class CollectingSink : public PictureRowSink {
 public:
  // Has to come before Rows, which copies into the buffer sized here.
  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override {
    picture.width = width;
    picture.height = height;
    // The test compares this buffer with the whole picture byte for byte, so both need the same
    // stride. At a width of 400 a row is 1200 bytes and has no padding.
    picture.stride = (width * 3 + 3) & ~3;
    picture.pixels.resize(static_cast<std::size_t>(picture.stride) * height);
    alpha = has_alpha;
    ++begins;
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t*) override {
    // Bands must follow one another from the top without gap or overlap: after first 0 and count
    // 16, the next must start at 16.
    EXPECT_EQ(first, next_row);
    next_row = first + count;
    for (std::int32_t r = 0; r < count; ++r) {
      // Copied row by row because the decoder's stride may differ from the one chosen in Begin;
      // just the width * 3 colour bytes are taken.
      std::copy(pixels + r * stride, pixels + r * stride + picture.width * 3,
                picture.pixels.data() + static_cast<std::size_t>(first + r) * picture.stride);
    }
  }
  DecodedPicture picture;
  bool alpha = false;
  int begins = 0;
  // The row the next band must start with; after the last band it equals the height.
  std::int32_t next_row = 0;
};

TEST_F(WicPicturesTest, LargeJpegsDecodeNoSmallerThanWantedAndStreamInOrder) {
  // WriteQuadrantJpeg creates its WIC factory on this thread and needs COM for that.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string path = Temp("big.jpg");
  WriteQuadrantJpeg(fs::path(path).wstring(), 1600, 1200);
  DecodeLimits limits;
  limits.want_width = 380;
  limits.want_height = 290;
  const DecodeResult whole = Decode(path, limits);
  ASSERT_TRUE(whole.ok) << whole.error;
  // The codec's reduced scale where it has one (1/4 here: 400 x 300), never below the
  // wanted size.
  EXPECT_GE(whole.picture.width, 380);
  EXPECT_GE(whole.picture.height, 290);
  // Holds at whatever scale the codec chose: 400 * 8 equals 1600 * 2, and an unreduced 1600 has
  // scale 8. One eighth would give 200 x 150, below the wanted size.
  EXPECT_EQ(whole.picture.width * 8, 1600 * whole.picture.scale_eighths);
  // Block edges ring near the quadrant borders at full size.
  ExpectQuadrants(whole.picture, 24, 24);

  CollectingSink sink;
  const DecodeResult streamed = platform_.pictures->DecodeRows(path, limits, sink);
  ASSERT_TRUE(streamed.ok) << streamed.error;
  // The result of DecodeRows carries no pixels; they went to the sink.
  EXPECT_TRUE(streamed.picture.pixels.empty());
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.next_row, whole.picture.height);
  EXPECT_EQ(sink.picture.width, whole.picture.width);
  EXPECT_EQ(sink.picture.pixels, whole.picture.pixels);
  // Equal buffers could both be wrong, so one point is also checked against a known colour: ten
  // pixels in from the right edge, in the green quadrant.
  const Rgb top_right = PixelAt(sink.picture, sink.picture.width - 10, 10);
  EXPECT_NEAR(top_right.g, 255, 8);
  CoUninitialize();
}

}  // namespace
}  // namespace velora::platform
