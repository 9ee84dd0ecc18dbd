// The Linux picture decoder over the committed fixture files (tests/data/pictures, made
// by scripts/make-picture-fixtures.py). Every fixture shows 32 x 16 pixels in four
// quadrants: red top left, green top right, blue bottom left, white bottom right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/pictures/posix_pictures.h"
#include "slideshow/resample.h"
#include "support/quadrants.h"
#include "transitions/bitmap.h"

// After the standard headers: jpeglib.h expects FILE and size_t declared.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace velora::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velora::testing::ExpectQuadrants;
using velora::testing::kQuadrants;
using velora::testing::PixelAt;
using velora::testing::Rgb;

std::string Fixture(const std::string& name) {
  return std::string(VELORA_PICTURE_FIXTURES) + "/" + name;
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_ = posix::CreatePosixPictureDecoder();
    ASSERT_NE(decoder_, nullptr);
    dir_ = fs::temp_directory_path() /
           ("velora-pictures-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  DecodeResult Decode(const std::string& path, const DecodeLimits& limits = {}) {
    return decoder_->Decode(path, limits);
  }
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<PictureDecoder> decoder_;
  fs::path dir_;
};

// --- every format ---

struct FormatCase {
  const char* file;
  const char* format;
  int tolerance;  // 0 for lossless formats
  bool alpha;     // the bottom-right quadrant is half transparent
};

class FormatTest : public PicturesTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, DecodesQuadrantsAtFullSize) {
  const FormatCase& c = GetParam();
  const DecodeResult r = Decode(Fixture(c.file));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, c.format);
  EXPECT_EQ(r.picture.width, 32);
  EXPECT_EQ(r.picture.height, 16);
  EXPECT_EQ(r.picture.scale_eighths, 8);
  ExpectQuadrants(r.picture, c.tolerance);
  if (!c.alpha) {
    EXPECT_TRUE(r.picture.alpha.empty());
    return;
  }
  ASSERT_EQ(r.picture.alpha.size(), 32u * 16u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int want = x >= 16 && y >= 8 ? 128 : 255;
      ASSERT_NEAR(r.picture.alpha[y * 32 + x], want, 1) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        FormatCase{"quad.jpg", "jpeg", 8, false}, FormatCase{"quad.png", "png", 0, true},
        FormatCase{"quad.gif", "gif", 0, false},  // first frame, not magenta
        FormatCase{"quad.tif", "tiff", 0, false}, FormatCase{"quad.bmp", "bmp", 0, false},
        FormatCase{"quad.ico", "ico", 0, false}, FormatCase{"quad.tga", "tga", 0, false},
        FormatCase{"quad.pcx", "pcx", 0, false}, FormatCase{"quad.ppm", "pnm", 0, false},
        FormatCase{"quad.webp", "webp", 0, false}, FormatCase{"quad.xcf", "xcf", 0, false},
        FormatCase{"quad.heic", "heic", 12, false}, FormatCase{"quad.avif", "avif", 12, false},
        FormatCase{"png-named.jpg", "png", 0, true},
        FormatCase{"orient-6.heic", "heic", 12, false}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// --- EXIF orientation ---

class OrientationTest : public PicturesTest, public ::testing::WithParamInterface<int> {};

TEST_P(OrientationTest, ComesOutUpright) {
  const DecodeResult r = Decode(Fixture("orient-" + std::to_string(GetParam()) + ".jpg"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.width, 32);
  EXPECT_EQ(r.picture.height, 16);
  ExpectQuadrants(r.picture, 8);
}

INSTANTIATE_TEST_SUITE_P(AllEight, OrientationTest, ::testing::Range(1, 9));

// --- refusals ---

struct BrokenCase {
  const char* file;
  const char* reason;  // a part of the error text
};

class BrokenTest : public PicturesTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTest, IsRefusedWithAReason) {
  const DecodeResult r = Decode(Fixture(GetParam().file));
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.error, HasSubstr(GetParam().reason));
  EXPECT_TRUE(r.picture.pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenTest,
                         ::testing::Values(BrokenCase{"truncated.jpg", "damaged"},
                                           BrokenCase{"truncated.png", "damaged"},
                                           BrokenCase{"garbage.jpg", "unknown picture format"},
                                           BrokenCase{"huge.png", "too large"},
                                           BrokenCase{"huge.jpg", "too large"},
                                           BrokenCase{"huge.gif", "too large"},
                                           // A 16 x 32 picture whose grid would build
                                           // 4096 x 8192 (refused by libheif's limit,
                                           // set from the declared size), or 256 x 256.
                                           BrokenCase{"grid-far-larger.heic", "damaged HEIF"},
                                           BrokenCase{"grid-larger.heic",
                                                      "decodes to 256 x 256 pixels, its "
                                                      "header says 16 x 32"},
                                           BrokenCase{"no-such-file.png", "not found"}));

TEST_F(PicturesTest, RefusesEmptyAndTextFiles) {
  std::ofstream(Temp("empty.jpg")).close();
  std::ofstream(Temp("text.png")) << "not a picture at all\n";
  EXPECT_FALSE(Decode(Temp("empty.jpg")).ok);
  const DecodeResult text = Decode(Temp("text.png"));
  EXPECT_FALSE(text.ok);
  EXPECT_THAT(text.error, HasSubstr("unknown picture format"));
  EXPECT_FALSE(Decode(dir_.string()).ok);  // a folder
}

TEST_F(PicturesTest, TargaIsTakenOnlyFromATargaName) {
  // Targa files have no signature: under another name the bytes are not recognised.
  fs::copy_file(Fixture("quad.tga"), Temp("quad.dat"));
  EXPECT_FALSE(Decode(Temp("quad.dat")).ok);
  fs::copy_file(Fixture("quad.tga"), Temp("QUAD.TGA"));
  EXPECT_TRUE(Decode(Temp("QUAD.TGA")).ok);
}

TEST_F(PicturesTest, LimitsAreInclusive) {
  for (const char* file : {"quad.png", "quad.jpg", "quad.heic", "quad.gif", "quad.tif"}) {
    SCOPED_TRACE(file);
    DecodeLimits limits;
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

// --- reduced-scale JPEG decoding ---

// Writes a JPEG of the four quadrants with libjpeg, with an EXIF orientation when not 0.
// `packets` large XMP segments (APP1 too) are written before the EXIF segment, and
// `second` adds another EXIF segment after it with that orientation.
void WriteQuadrantJpeg(const std::string& path, int width, int height, int orientation,
                       int packets = 0, int second = 0) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&info, &mem, &mem_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int i = 0; i < packets; ++i) {
    std::vector<unsigned char> xmp(60000, ' ');
    const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    std::copy(kXmp, kXmp + sizeof kXmp, xmp.begin());
    jpeg_write_marker(&info, JPEG_APP0 + 1, xmp.data(), static_cast<unsigned>(xmp.size()));
  }
  for (const int o : {orientation, second}) {
    if (o == 0) continue;
    // "Exif\0\0", then a big-endian TIFF header with one IFD of one SHORT entry.
    // clang-format off
    const unsigned char exif[] = {'E',  'x',
                                  'i',  'f',
                                  0,    0,
                                  'M',  'M',
                                  0,    42,
                                  0,    0,
                                  0,    8,
                                  0,    1,
                                  0x01, 0x12,
                                  0,    3,
                                  0,    0,
                                  0,    1,
                                  0,    static_cast<unsigned char>(o),
                                  0,    0,
                                  0,    0,
                                  0,    0};
    // clang-format on
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      const Rgb c = kQuadrants[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
      row[x * 3] = static_cast<unsigned char>(c.r);
      row[x * 3 + 1] = static_cast<unsigned char>(c.g);
      row[x * 3 + 2] = static_cast<unsigned char>(c.b);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mem), mem_size);
  std::free(mem);
}

struct ScaleCase {
  int want_w, want_h;
  int eighths;        // the scale, M/8
  int width, height;  // of the result
  bool fit_inside = false;
};

class ReducedScaleTest : public PicturesTest, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  static void SetUpTestSuite() {
    large_ = (fs::temp_directory_path() / ("velora-large-" + std::to_string(::getpid()) + ".jpg"))
                 .string();
    // Odd sizes: the scaled sizes round up, and rows need padding.
    WriteQuadrantJpeg(large_, 4002, 3002, 0);
  }
  static void TearDownTestSuite() { fs::remove(large_); }
  static std::string large_;
};
std::string ReducedScaleTest::large_;

TEST_P(ReducedScaleTest, PicksTheSmallestScaleThatKeepsTheWantedSize) {
  const ScaleCase& c = GetParam();
  DecodeLimits limits;
  limits.want_width = c.want_w;
  limits.want_height = c.want_h;
  limits.fit_inside = c.fit_inside;
  const DecodeResult r = Decode(large_, limits);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.scale_eighths, c.eighths);
  EXPECT_EQ(r.picture.width, c.width);
  EXPECT_EQ(r.picture.height, c.height);
  // Rows end in zero padding up to the stride.
  const std::size_t used = static_cast<std::size_t>(c.width) * 3;
  ASSERT_EQ(static_cast<std::size_t>(r.picture.stride), (used + 3) & ~std::size_t{3});
  for (int y = 0; y < c.height; ++y) {
    for (std::size_t i = used; i < static_cast<std::size_t>(r.picture.stride); ++i) {
      ASSERT_EQ(r.picture.pixels[y * static_cast<std::size_t>(r.picture.stride) + i], 0) << y;
    }
  }
  // Away from the edges between quadrants, which ring over a whole coding block.
  ExpectQuadrants(r.picture, 8, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReducedScaleTest,
    // A side scaled by M/8 is the stored side times M/8 rounded up: 4002 x 3002 gives
    // 501 x 376, 1001 x 751, 1501 x 1126, 2001 x 1501, 2502 x 1877, 3002 x 2252,
    // 3502 x 2627 for M = 1 to 7.
    ::testing::Values(ScaleCase{1920, 1080, 4, 2001, 1501},  // three eighths is 1501 wide
                      ScaleCase{1501, 1126, 3, 1501, 1126}, ScaleCase{1502, 100, 4, 2001, 1501},
                      ScaleCase{1001, 751, 2, 1001, 751}, ScaleCase{1002, 751, 3, 1501, 1126},
                      ScaleCase{501, 376, 1, 501, 376}, ScaleCase{501, 377, 2, 1001, 751},
                      ScaleCase{2600, 1000, 6, 3002, 2252}, ScaleCase{100, 2253, 7, 3502, 2627},
                      ScaleCase{3503, 10, 8, 4002, 3002}, ScaleCase{4002, 3002, 8, 4002, 3002},
                      ScaleCase{8000, 100, 8, 4002, 3002}, ScaleCase{0, 0, 8, 4002, 3002},
                      // Fitted inside the wanted size: 4002 x 3002 fits 1920 x 1080 as
                      // 1440 x 1080 and 1000 x 1000 as 1000 x 750; only that much is needed.
                      ScaleCase{1920, 1080, 3, 1501, 1126, true},
                      ScaleCase{1000, 1000, 2, 1001, 751, true},
                      ScaleCase{5000, 5000, 8, 4002, 3002, true}));

TEST_F(PicturesTest, ScaleIsChosenForTheUprightSize) {
  // Stored 4000 x 3000 lying on its side (orientation 6): upright it is 3000 x 4000. A
  // 1500 x 2000 wish allows half size only when measured on the upright picture.
  const std::string side = Temp("side6.jpg");
  WriteQuadrantJpeg(side, 4000, 3000, 6);
  DecodeLimits limits;
  limits.want_width = 1500;
  limits.want_height = 2000;
  const DecodeResult r = Decode(side, limits);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.scale_eighths, 4);
  EXPECT_EQ(r.picture.width, 1500);
  EXPECT_EQ(r.picture.height, 2000);
  // Stored top-left red turns clockwise to the top-right corner.
  const Rgb top_right = PixelAt(r.picture, 1400, 100);
  EXPECT_GT(top_right.r, 230);
  EXPECT_LT(top_right.g, 30);
  EXPECT_LT(top_right.b, 30);
}

// The orientation comes from the first EXIF segment, wherever it lies among the other
// APP1 segments and however large they are; a later EXIF segment is not read.
TEST_F(PicturesTest, OrientationIsTheFirstExifSegmentsAmongOtherApp1Segments) {
  struct Case {
    int packets, orientation, second;
    bool turned;
  } const cases[] = {
      {0, 6, 0, true}, {3, 6, 0, true}, {3, 0, 0, false}, {2, 1, 6, false}, {2, 6, 1, true}};
  for (const Case& c : cases) {
    const std::string path = Temp("app1.jpg");
    WriteQuadrantJpeg(path, 64, 32, c.orientation, c.packets, c.second);
    const DecodeResult r = Decode(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture.width, c.turned ? 32 : 64) << c.packets << " " << c.orientation;
    EXPECT_EQ(r.picture.height, c.turned ? 64 : 32) << c.packets << " " << c.orientation;
  }
}

}  // namespace
// --- decoding into a row sink ---

// Collects what a decoder hands over and checks the order of the calls.
class CollectingSink : public PictureRowSink {
 public:
  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override {
    ++begins;
    picture.width = width;
    picture.height = height;
    picture.stride = (width * 3 + 3) & ~3;
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * height, 0);
    alpha = has_alpha;
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t* a) override {
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(first, next) << "rows out of order";
    EXPECT_EQ(a != nullptr, alpha);
    for (std::int32_t i = 0; i < count; ++i) {
      std::memcpy(picture.pixels.data() + static_cast<std::size_t>(first + i) * picture.stride,
                  pixels + i * stride, static_cast<std::size_t>(picture.width) * 3);
    }
    next = first + count;
    ++bands;
  }
  DecodedPicture picture;
  bool alpha = false;
  int begins = 0;
  int bands = 0;
  std::int32_t next = 0;
};

TEST_F(PicturesTest, RowsReachASinkInOrderAndEqualTheWholePicture) {
  // A large upright JPEG is streamed in bands; one lying on its side and a PNG arrive
  // whole and upright. Either way the sink gets exactly the pixels Decode gives.
  const std::string upright = Temp("upright.jpg");
  WriteQuadrantJpeg(upright, 1202, 802, 0);
  const std::string side = Temp("side.jpg");
  WriteQuadrantJpeg(side, 1202, 802, 6);
  DecodeLimits limits;
  limits.want_width = 400;
  limits.want_height = 300;
  for (const std::string& file : {upright, side, Fixture("quad.png")}) {
    SCOPED_TRACE(file);
    const DecodeResult whole = Decode(file, limits);
    ASSERT_TRUE(whole.ok) << whole.error;
    CollectingSink sink;
    const DecodeResult streamed = decoder_->DecodeRows(file, limits, sink);
    ASSERT_TRUE(streamed.ok) << streamed.error;
    EXPECT_TRUE(streamed.picture.pixels.empty());
    EXPECT_EQ(streamed.picture.format, whole.picture.format);
    EXPECT_EQ(streamed.picture.scale_eighths, whole.picture.scale_eighths);
    EXPECT_EQ(sink.begins, 1);
    ASSERT_EQ(sink.picture.width, whole.picture.width);
    ASSERT_EQ(sink.picture.height, whole.picture.height);
    EXPECT_EQ(sink.next, whole.picture.height);
    EXPECT_TRUE(sink.picture.pixels == whole.picture.pixels);
    if (file == upright) {
      EXPECT_GT(sink.bands, 1);
      EXPECT_EQ(sink.picture.width, 451);  // three eighths of 1202 x 802, rounded up
      EXPECT_EQ(sink.picture.height, 301);
    }
    if (file == side) {
      // Upright 802 x 1202: half of it is the least that keeps 400 x 300.
      EXPECT_EQ(sink.picture.width, 401);
      EXPECT_EQ(sink.picture.height, 601);
    }
  }
}

TEST_F(PicturesTest, ATruncatedJpegFailsWhileStreaming) {
  const std::string full = Temp("full.jpg");
  WriteQuadrantJpeg(full, 640, 480, 0);
  std::string bytes;
  {
    std::ifstream in(full, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string cut = Temp("cut.jpg");
  std::ofstream(cut, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  CollectingSink sink;
  const DecodeResult r = decoder_->DecodeRows(cut, {}, sink);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("damaged"), std::string::npos) << r.error;
  EXPECT_LT(sink.next, 480);
}

// --- streaming into the scaler ---

namespace {

// Fits the rows it receives into a picture of the size `fit` gives for the decoded size
// (keeping the aspect ratio inside fit_w x fit_h), through the scaler, as the picture
// loader does; records the decoded size, the bands and two alpha values.
class FittingSink : public PictureRowSink {
 public:
  FittingSink(int fit_w, int fit_h) : fit_w_(fit_w), fit_h_(fit_h) {}
  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override {
    width_ = width;
    height_ = height;
    alpha = has_alpha;
    int w = fit_w_, h = fit_h_;
    if (double(width) / fit_w_ > double(height) / fit_h_) {
      h = static_cast<int>(std::lround(height * double(fit_w_) / width));
    } else {
      w = static_cast<int>(std::lround(width * double(fit_h_) / height));
    }
    fitted_.Resize(w, h);
    scaler_ = std::make_unique<slideshow::Resampler>(fitted_.View(), width, height);
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t* a) override {
    ASSERT_EQ(first, next);
    ASSERT_EQ(a != nullptr, alpha);
    for (std::int32_t i = 0; i < count; ++i) {
      scaler_->PushRow(pixels + i * stride);
      const std::int32_t y = first + i;
      if (a != nullptr && y == height_ / 4) top_left_alpha = a[i * width_ + width_ / 4];
      if (a != nullptr && y == height_ * 3 / 4) bottom_right_alpha = a[i * width_ + width_ * 3 / 4];
    }
    next = first + count;
    ++bands;
  }
  // The fitted picture, in the decoder's picture type for the quadrant checks.
  DecodedPicture Fitted() const {
    DecodedPicture p;
    p.width = fitted_.Width();
    p.height = fitted_.Height();
    p.stride = static_cast<std::int32_t>(fitted_.Stride());
    p.pixels.assign(fitted_.Row(0), fitted_.Row(0) + p.stride * p.height);
    return p;
  }

  std::int32_t width_ = 0, height_ = 0, next = 0;
  int bands = 0;
  bool alpha = false;
  int top_left_alpha = -1, bottom_right_alpha = -1;

 private:
  int fit_w_, fit_h_;
  transitions::Bitmap fitted_;
  std::unique_ptr<slideshow::Resampler> scaler_;
};

// Every fixture format halved on its way through the scaler: the quadrant edges fall on
// whole pixels (x 8, y 4), so every pixel of a lossless picture keeps its quadrant's
// colour exactly.
TEST_P(FormatTest, StreamsIntoTheScalerWithItsQuadrantsInPlace) {
  const FormatCase& c = GetParam();
  FittingSink sink(16, 8);
  const DecodeResult r = decoder_->DecodeRows(Fixture(c.file), {}, sink);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, c.format);
  EXPECT_TRUE(r.picture.pixels.empty());
  ASSERT_EQ(sink.next, 16);
  const DecodedPicture fitted = sink.Fitted();
  ASSERT_EQ(fitted.width, 16);
  ASSERT_EQ(fitted.height, 8);
  // Lossy pictures blur across their edges: one pixel of the halved picture is kept clear.
  ExpectQuadrants(fitted, c.tolerance, c.tolerance == 0 ? 0 : 1);
  if (c.alpha) {
    EXPECT_TRUE(sink.alpha);
    EXPECT_EQ(sink.top_left_alpha, 255);
    EXPECT_NEAR(sink.bottom_right_alpha, 128, 1);
  }
}

// The quadrants as red, green, blue (and alpha: the bottom-right quadrant half
// transparent when `alpha`) rows of a w x h picture; with `noise`, each value moved by up
// to that much (a fixed pattern), so that the picture compresses like a photograph.
std::vector<std::uint8_t> QuadrantPixels(int w, int h, bool alpha, int noise = 0) {
  std::uint32_t seed = 12345;
  const int n = alpha ? 4 : 3;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * n);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int q = (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2);
      std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * n;
      const int rgb[3] = {kQuadrants[q].r, kQuadrants[q].g, kQuadrants[q].b};
      for (int i = 0; i < 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int d = noise == 0 ? 0 : static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise;
        p[i] = static_cast<std::uint8_t>(std::clamp(rgb[i] + d, 0, 255));
      }
      if (alpha) p[3] = q == 3 ? 128 : 255;
    }
  }
  return px;
}

enum class Png { kRgb, kRgbaInterlaced, kPalette2BitTransparent, kRgb16 };

// Writes the quadrants as a PNG of the given kind with libpng.
void WriteQuadrantPng(const std::string& path, int w, int h, Png kind) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  const bool alpha = kind == Png::kRgbaInterlaced || kind == Png::kPalette2BitTransparent;
  const std::vector<std::uint8_t> rgba = QuadrantPixels(w, h, alpha);
  const int n = alpha ? 4 : 3;
  std::vector<std::vector<std::uint8_t>> rows(h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * w * n;
    std::vector<std::uint8_t>& row = rows[y];
    switch (kind) {
      case Png::kRgb:
      case Png::kRgbaInterlaced:
        row.assign(in, in + static_cast<std::size_t>(w) * n);
        break;
      case Png::kPalette2BitTransparent:  // four pixels a byte, the quadrant as the index
        row.assign((w + 3) / 4, 0);
        for (int x = 0; x < w; ++x) {
          const int q = (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2);
          row[x / 4] |= static_cast<std::uint8_t>(q << (6 - 2 * (x % 4)));
        }
        break;
      case Png::kRgb16:  // each byte twice: v * 257 keeps the value in the high byte
        for (int i = 0; i < w * 3; ++i) row.insert(row.end(), {in[i], in[i]});
        break;
    }
  }
  if (kind == Png::kPalette2BitTransparent) {
    png_set_IHDR(png, info, w, h, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4];
    for (int q = 0; q < 4; ++q) {
      palette[q] = {static_cast<png_byte>(kQuadrants[q].r), static_cast<png_byte>(kQuadrants[q].g),
                    static_cast<png_byte>(kQuadrants[q].b)};
    }
    png_set_PLTE(png, info, palette, 4);
    png_byte trans[4] = {255, 255, 255, 128};
    png_set_tRNS(png, info, trans, 4, nullptr);
  } else {
    png_set_IHDR(png, info, w, h, kind == Png::kRgb16 ? 16 : 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 kind == Png::kRgbaInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Writes the quadrants as a WebP with libwebp: lossy at quality 90, or lossless.
void WriteQuadrantWebp(const std::string& path, int w, int h, bool lossless, bool alpha,
                       int noise = 0) {
  const std::vector<std::uint8_t> px = QuadrantPixels(w, h, alpha, noise);
  std::uint8_t* out = nullptr;
  const int stride = w * (alpha ? 4 : 3);
  std::size_t size = 0;
  if (alpha) {
    size = lossless ? WebPEncodeLosslessRGBA(px.data(), w, h, stride, &out)
                    : WebPEncodeRGBA(px.data(), w, h, stride, 90, &out);
  } else {
    size = lossless ? WebPEncodeLosslessRGB(px.data(), w, h, stride, &out)
                    : WebPEncodeRGB(px.data(), w, h, stride, 90, &out);
  }
  ASSERT_GT(size, 0u);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
}

// The quadrant (0 red, 1 green, 2 blue, 3 white) of pixel x, y of a w x h picture.
int QuadrantOf(int x, int y, int w, int h) {
  return (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2);
}

struct GifKind {
  bool interlaced = false;
  bool transparent = false;  // the white quadrant's index is the transparent one
  int margin = 0;            // the logical screen reaches this far around the frame
};

// Writes the quadrants as a GIF with giflib: one frame of palette indices (the quadrant
// numbers) at (margin, margin) on a logical screen `margin` larger on every side.
void WriteQuadrantGif(const std::string& path, int w, int h, GifKind kind) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4];
  for (int q = 0; q < 4; ++q) {
    colours[q] = {static_cast<GifByteType>(kQuadrants[q].r),
                  static_cast<GifByteType>(kQuadrants[q].g),
                  static_cast<GifByteType>(kQuadrants[q].b)};
  }
  ColorMapObject* map = GifMakeMapObject(4, colours);
  ASSERT_EQ(EGifPutScreenDesc(gif, w + 2 * kind.margin, h + 2 * kind.margin, 2, 0, map), GIF_OK);
  if (kind.transparent) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, 3};
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), GIF_OK);
  }
  ASSERT_EQ(EGifPutImageDesc(gif, kind.margin, kind.margin, w, h, kind.interlaced, nullptr),
            GIF_OK);
  // An interlaced frame stores every eighth row from 0, every eighth from 4, every fourth
  // from 2, then every second from 1.
  std::vector<int> order;
  if (kind.interlaced) {
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = start; y < h; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> row(w);
  for (const int y : order) {
    for (int x = 0; x < w; ++x) row[x] = static_cast<GifPixelType>(QuadrantOf(x, y, w, h));
    ASSERT_EQ(EGifPutLine(gif, row.data(), w), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(map);
}

enum class Tiff {
  kStrips,               // RGB, LZW, 7 rows a strip
  kOneStrip,             // RGB, deflate, one strip
  kTiledAlpha,           // RGBA (straight alpha), LZW, 48 x 32 tiles
  kDeep,                 // RGB, 16 bits a sample
  kPalette,              // 4-bit palette, 16-bit colour map
  kCmyk,                 // inks, no compression
  kPlanarPremultiplied,  // RGBA as separate planes, premultiplied alpha
  kJpeg,                 // YCbCr, JPEG compressed, chroma halved both ways
};

// The samples of a pixel of quadrant q in the given kind of TIFF (8 bits each, or the
// palette index); alpha 128 in the bottom-right quadrant.
struct Samples {
  int v[4];
  int count;
};
Samples TiffSamples(Tiff kind, int q) {
  const Rgb c = kQuadrants[q];
  const int a = q == 3 ? 128 : 255;
  switch (kind) {
    case Tiff::kTiledAlpha:
      return {{c.r, c.g, c.b, a}, 4};
    case Tiff::kPlanarPremultiplied:
      return {{c.r * a / 255, c.g * a / 255, c.b * a / 255, a}, 4};
    case Tiff::kPalette:
      return {{q}, 1};
    case Tiff::kCmyk:
      return {{255 - c.r, 255 - c.g, 255 - c.b, 0}, 4};
    default:
      return {{c.r, c.g, c.b}, 3};
  }
}

// Writes the quadrants as a TIFF of the given kind with libtiff; `orientation` is stored
// in its tag, and the pixels are stored so that turned by it they show the quadrants
// w x h (stored h x w when it swaps the axes).
void WriteQuadrantTiff(const std::string& path, int w, int h, Tiff kind, int orientation = 1) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const bool swap = orientation >= 5;
  const int sw = swap ? h : w, sh = swap ? w : h;
  const int samples = TiffSamples(kind, 0).count;
  const int bits = kind == Tiff::kDeep ? 16 : kind == Tiff::kPalette ? 4 : 8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, sw);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, sh);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  const bool planar = kind == Tiff::kPlanarPremultiplied;
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               kind == Tiff::kPalette ? PHOTOMETRIC_PALETTE
               : kind == Tiff::kCmyk  ? PHOTOMETRIC_SEPARATED
               : kind == Tiff::kJpeg  ? PHOTOMETRIC_YCBCR
                                      : PHOTOMETRIC_RGB);
  if (samples == 4 && kind != Tiff::kCmyk) {
    const std::uint16_t extra = planar ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::uint16_t map[3][16] = {};
  if (kind == Tiff::kPalette) {
    for (int q = 0; q < 4; ++q) {
      map[0][q] = static_cast<std::uint16_t>(kQuadrants[q].r * 257);
      map[1][q] = static_cast<std::uint16_t>(kQuadrants[q].g * 257);
      map[2][q] = static_cast<std::uint16_t>(kQuadrants[q].b * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  int rows_per_strip = 7;
  switch (kind) {
    case Tiff::kOneStrip:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      rows_per_strip = sh;
      break;
    case Tiff::kCmyk:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      break;
    case Tiff::kJpeg:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      rows_per_strip = 16;
      break;
    default:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      break;
  }
  // The sample values of stored pixel (column c, row r): the quadrant of the display
  // position it lands on.
  auto stored = [&](int c, int r) {
    int x = c, y = r;
    // clang-format off
    switch (orientation) {
      case 2: x = w - 1 - c; break;                  // row 0 top, column 0 right
      case 3: x = w - 1 - c; y = h - 1 - r; break;   // bottom, right
      case 4: y = h - 1 - r; break;                  // bottom, left
      case 5: x = r; y = c; break;                   // row 0 left, column 0 top
      case 6: x = w - 1 - r; y = c; break;           // row 0 right, column 0 top
      case 7: x = w - 1 - r; y = h - 1 - c; break;   // row 0 right, column 0 bottom
      case 8: x = r; y = h - 1 - c; break;           // row 0 left, column 0 bottom
      default: break;
    }
    // clang-format on
    return TiffSamples(kind, QuadrantOf(x, y, w, h));
  };
  // One stored row of `count` pixels from column `left`: samples `from` .. `to` - 1 of each.
  auto pack = [&](int r, int left, int count, int from, int to, std::uint8_t* out) {
    const int per = to - from;
    if (bits == 4) std::memset(out, 0, static_cast<std::size_t>((count + 1) / 2));
    for (int i = 0; i < count; ++i) {
      const Samples v = stored(left + i, r);
      for (int s = from; s < to; ++s) {
        const int at = i * per + (s - from);
        if (bits == 8) {
          out[at] = static_cast<std::uint8_t>(v.v[s]);
        } else if (bits == 16) {
          const std::uint16_t d = static_cast<std::uint16_t>(v.v[s] * 257);
          std::memcpy(out + at * 2, &d, 2);
        } else {
          out[at / 2] |= static_cast<std::uint8_t>(v.v[s] << (at % 2 == 0 ? 4 : 0));
        }
      }
    }
  };
  if (kind == Tiff::kTiledAlpha) {
    constexpr int kTileW = 48, kTileH = 32;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTileW);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTileH);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(kTileW) * kTileH * samples);
    for (int top = 0; top < sh; top += kTileH) {
      for (int left = 0; left < sw; left += kTileW) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int r = top; r < std::min(sh, top + kTileH); ++r) {
          pack(r, left, std::min(kTileW, sw - left), 0, samples,
               tile.data() + static_cast<std::size_t>(r - top) * kTileW * samples);
        }
        ASSERT_GE(TIFFWriteTile(tif, tile.data(), left, top, 0, 0), 0);
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(sw) * samples * 2 + 1);
    for (int plane = 0; plane < (planar ? samples : 1); ++plane) {
      for (int r = 0; r < sh; ++r) {
        pack(r, 0, sw, planar ? plane : 0, planar ? plane + 1 : samples, row.data());
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), r, static_cast<std::uint16_t>(plane)), 1);
      }
    }
  }
  TIFFClose(tif);
}

struct StreamCase {
  const char* name;
  std::function<void(const std::string&)> write;  // a 1202 x 802 picture
  int want_w, want_h;
  int decoded_w, decoded_h;  // the size the rows arrive at
  bool alpha;
  int tolerance;
  bool many_pieces = true;  // false: a small WebP decoded from one read, in one band
  bool fit_inside = false;
  int bottom_right_alpha = 128;  // with alpha
};

class StreamTest : public PicturesTest, public ::testing::WithParamInterface<StreamCase> {};

// Large pictures arrive in many bands at the size stated, and fitted into 400 x 300 their
// quadrants meet at the fitted picture's middle (x 200, y 133.5).
TEST_P(StreamTest, ArrivesInBandsAndFitsWithItsQuadrantsInPlace) {
  const StreamCase& c = GetParam();
  const std::string file = Temp(c.name);
  c.write(file);
  DecodeLimits limits;
  limits.want_width = c.want_w;
  limits.want_height = c.want_h;
  limits.fit_inside = c.fit_inside;
  FittingSink sink(400, 300);
  const DecodeResult r = decoder_->DecodeRows(file, limits, sink);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.width, c.decoded_w);
  EXPECT_EQ(r.picture.height, c.decoded_h);
  ASSERT_EQ(sink.width_, c.decoded_w);
  ASSERT_EQ(sink.height_, c.decoded_h);
  EXPECT_EQ(sink.next, c.decoded_h);
  if (c.many_pieces) {
    EXPECT_GT(sink.bands, 1);
  }
  const DecodedPicture fitted = sink.Fitted();
  EXPECT_EQ(fitted.width, 400);
  EXPECT_EQ(fitted.height, 267);
  ExpectQuadrants(fitted, c.tolerance, 2);
  EXPECT_EQ(sink.alpha, c.alpha);
  if (c.alpha) {
    EXPECT_EQ(sink.top_left_alpha, 255);
    EXPECT_NEAR(sink.bottom_right_alpha, c.bottom_right_alpha, c.tolerance);
  }
  // Decode without a sink gives the same size and the same quadrants.
  const DecodeResult whole = Decode(file, limits);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.picture.width, c.decoded_w);
  EXPECT_EQ(whole.picture.height, c.decoded_h);
  EXPECT_EQ(whole.picture.alpha.empty(), !c.alpha);
  ExpectQuadrants(whole.picture, c.tolerance, 4);
}

std::function<void(const std::string&)> PngOf(Png kind) {
  return [kind](const std::string& path) { WriteQuadrantPng(path, 1202, 802, kind); };
}
std::function<void(const std::string&)> GifOf(GifKind kind) {
  return [kind](const std::string& path) { WriteQuadrantGif(path, 1202, 802, kind); };
}
std::function<void(const std::string&)> TiffOf(Tiff kind) {
  return [kind](const std::string& path) { WriteQuadrantTiff(path, 1202, 802, kind); };
}
std::function<void(const std::string&)> WebpOf(bool lossless, bool alpha, int noise = 0) {
  return
      [=](const std::string& path) { WriteQuadrantWebp(path, 1202, 802, lossless, alpha, noise); };
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamTest,
    // WebP is decoded at the least size that keeps 400 x 300 (300 rows high, 1202 * 300 /
    // 802 = 449.6 rounded up to 450 wide), or at the fitted size when asked. PNG always
    // arrives at its stored size.
    ::testing::Values(
        StreamCase{"rgb.png", PngOf(Png::kRgb), 400, 300, 1202, 802, false, 0},
        StreamCase{"interlaced.png", PngOf(Png::kRgbaInterlaced), 400, 300, 1202, 802, true, 0},
        StreamCase{"palette.png", PngOf(Png::kPalette2BitTransparent), 0, 0, 1202, 802, true, 0},
        StreamCase{"deep.png", PngOf(Png::kRgb16), 400, 300, 1202, 802, false, 0},
        StreamCase{"noisy.webp", WebpOf(false, false, 40), 400, 300, 450, 300, false, 60},
        StreamCase{"noisy-whole.webp", WebpOf(false, false, 40), 0, 0, 1202, 802, false, 60},
        StreamCase{"lossy.webp", WebpOf(false, false), 400, 300, 450, 300, false, 12, false},
        StreamCase{"alpha.webp", WebpOf(true, true), 400, 300, 450, 300, true, 1, false},
        StreamCase{"small-want.webp", WebpOf(true, false), 2000, 300, 1202, 802, false, 0, false},
        // Fitted inside 400 x 300: 802 / (1202 / 400) = 266.9 rows, so 400 x 267.
        StreamCase{"fitted.webp", WebpOf(false, false, 40), 400, 300, 400, 267, false, 60, true,
                   true},
        StreamCase{"fitted-alpha.webp", WebpOf(true, true), 400, 300, 400, 267, true, 1, false,
                   true},
        // GIF and TIFF always arrive at their stored size (a GIF frame's own, whatever
        // the logical screen around it); a GIF's transparent index gives alpha 0.
        StreamCase{"plain.gif", GifOf({}), 400, 300, 1202, 802, false, 0},
        StreamCase{"interlaced.gif", GifOf({.interlaced = true}), 400, 300, 1202, 802, false, 0},
        StreamCase{"transparent.gif", GifOf({.transparent = true}), 0, 0, 1202, 802, true, 0, true,
                   false, 0},
        StreamCase{"framed.gif", GifOf({.interlaced = true, .transparent = true, .margin = 37}), 0,
                   0, 1202, 802, true, 0, true, false, 0},
        StreamCase{"strips.tif", TiffOf(Tiff::kStrips), 400, 300, 1202, 802, false, 0},
        StreamCase{"one-strip.tif", TiffOf(Tiff::kOneStrip), 400, 300, 1202, 802, false, 0},
        StreamCase{"tiled-alpha.tif", TiffOf(Tiff::kTiledAlpha), 400, 300, 1202, 802, true, 0},
        StreamCase{"deep.tif", TiffOf(Tiff::kDeep), 400, 300, 1202, 802, false, 0},
        StreamCase{"palette.tif", TiffOf(Tiff::kPalette), 400, 300, 1202, 802, false, 0},
        StreamCase{"cmyk.tif", TiffOf(Tiff::kCmyk), 400, 300, 1202, 802, false, 0},
        StreamCase{"planar-premultiplied.tif", TiffOf(Tiff::kPlanarPremultiplied), 400, 300, 1202,
                   802, true, 1},
        StreamCase{"jpeg.tif", TiffOf(Tiff::kJpeg), 400, 300, 1202, 802, false, 12}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A file cut off in the middle of its pixels is refused as damaged, after the rows that
// were whole reached the sink.
TEST_F(PicturesTest, AFileCutOffIsRefusedWhileStreaming) {
  const std::string png = Temp("full.png");
  WriteQuadrantPng(png, 1202, 802, Png::kRgb);
  const std::string webp = Temp("full.webp");
  WriteQuadrantWebp(webp, 1202, 802, false, false);
  const std::string gif = Temp("full.gif");
  WriteQuadrantGif(gif, 1202, 802, {});
  const std::string interlaced = Temp("interlaced.gif");
  WriteQuadrantGif(interlaced, 1202, 802, {.interlaced = true});
  const std::string tiff = Temp("full.tif");
  WriteQuadrantTiff(tiff, 1202, 802, Tiff::kStrips);
  for (const std::string& full : {png, webp, gif, interlaced, tiff}) {
    SCOPED_TRACE(full);
    std::string bytes;
    {
      std::ifstream in(full, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = full + ".cut";
    std::ofstream(cut, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    FittingSink sink(400, 300);
    const DecodeResult r = decoder_->DecodeRows(cut, {}, sink);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr("damaged"));
    EXPECT_LT(sink.next, 802);
  }
}

// A GIF whose frame has no colour table, and no global one either, shows black at its
// size (it was not refused before either).
TEST_F(PicturesTest, AGifWithoutAnyColourTableShowsBlack) {
  std::string bytes;
  {
    std::ifstream in(Fixture("quad.gif"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GE(bytes.size(), 13u);
  const auto flags = static_cast<unsigned char>(bytes[10]);
  ASSERT_NE(flags & 0x80, 0) << "the fixture has a global colour table";
  const std::size_t table = 3u << ((flags & 7) + 1);
  bytes[10] = static_cast<char>(flags & 0x7F);
  bytes.erase(13, table);
  const std::string path = Temp("no-colours.gif");
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const DecodeResult r = Decode(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.width, 32);
  EXPECT_EQ(r.picture.height, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Rgb c = PixelAt(r.picture, x, y);
      ASSERT_EQ(c.r + c.g + c.b, 0) << x << "," << y;
    }
  }
}

// A TIFF page stored in any of the eight orientations comes out upright: the quadrants in
// their places at 64 x 32, streamed and whole.
class TiffOrientationTest : public PicturesTest, public ::testing::WithParamInterface<int> {};

TEST_P(TiffOrientationTest, ComesOutUpright) {
  // Converted here, and by libtiff (separate planes).
  for (const Tiff kind : {Tiff::kStrips, Tiff::kPlanarPremultiplied}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string file = Temp("turned.tif");
    WriteQuadrantTiff(file, 64, 32, kind, GetParam());
    CollectingSink sink;
    const DecodeResult streamed = decoder_->DecodeRows(file, {}, sink);
    ASSERT_TRUE(streamed.ok) << streamed.error;
    EXPECT_EQ(streamed.picture.width, 64);
    EXPECT_EQ(streamed.picture.height, 32);
    EXPECT_TRUE(streamed.picture.pixels.empty());
    ASSERT_EQ(sink.next, 32);
    ExpectQuadrants(sink.picture, 0, 0);
    const DecodeResult whole = Decode(file);
    ASSERT_TRUE(whole.ok) << whole.error;
    ExpectQuadrants(whole.picture, 0, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEight, TiffOrientationTest, ::testing::Range(1, 9));

// Files that declare a picture beyond the limits are refused from their headers, before
// any row is decoded: a GIF frame far larger than its small logical screen, TIFF pages
// of 100000 x 100000 whose few bytes of data could never fill them, and an icon whose
// directory says 32 x 16 while its entry's bitmap header says 16775712 pixels wide (it
// used to cost many seconds and gigabytes before being refused as damaged).
TEST_F(PicturesTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // A 16 x 16 screen with a two-colour table, then a 60000 x 60000 frame of one code.
  const std::vector<std::uint8_t> gif = {
      'G',  'I', 'F',  '8',  '9', 'a',  16,   0,    16,   0, 0x80, 0, 0,  // screen, table of 2
      0,    0,   0,    255,  255, 255,                                    // black, white
      0x2C, 0,   0,    0,    0,   0x60, 0xEA, 0x60, 0xEA, 0,              // frame 60000 x 60000
      2,    2,   0x4C, 0x01, 0,   0x3B};
  // Little-endian TIFF: the directory at 8 with 9 entries (tag, type, count, value).
  auto tiff = [](bool tiled) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
      const std::uint8_t e[12] = {static_cast<std::uint8_t>(tag),
                                  static_cast<std::uint8_t>(tag >> 8),
                                  static_cast<std::uint8_t>(type),
                                  0,
                                  1,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 24)};
      b.insert(b.end(), e, e + 12);
    };
    entry(256, 4, 100000);  // width
    entry(257, 4, 100000);  // height
    entry(258, 3, 8);       // bits per sample
    entry(259, 3, 5);       // LZW
    entry(262, 3, 1);       // grey
    // One tile or strip covers the page.
    entry(tiled ? 322 : 273, 4, tiled ? 100016 : 200);     // tile width, or the strip's offset
    entry(277, 3, 1);                                      // one sample
    entry(tiled ? 323 : 278, 4, tiled ? 100016 : 100000);  // tile length, or rows a strip
    entry(tiled ? 324 : 279, 4, tiled ? 200 : 16);         // tile offsets, or strip bytes
    b.insert(b.end(), {0, 0, 0, 0});
    b.resize(216, 0);
    return b;
  };
  const std::vector<std::uint8_t> ico = {
      0,  0,  1,   0, 1,    0,                                          // an icon of one entry
      32, 16, 0,   0, 1,    0,    32,   0, 0x68, 8, 0, 0, 22, 0, 0, 0,  // 32 x 16, its data at 22
      40, 0,  0,   0, 0x20, 0xFA, 0xFF, 0, 0x92, 0, 0, 0,               // header: 16775712 x 146/2
      0,  0,  0x20};                                                    // and nothing more
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {"huge-frame.gif", gif},
      {"huge-strip.tif", tiff(false)},
      {"huge-tiled.tif", tiff(true)},
      {"huge-entry.ico", ico}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = Temp(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    CollectingSink sink;
    const DecodeResult r = decoder_->DecodeRows(path, {}, sink);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr("too large"));
    EXPECT_EQ(sink.begins, 0);
  }
}

// Little-endian fields of a file being crafted.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 40-byte bitmap header: `height` is as stored (an icon's counts its mask too).
std::vector<std::uint8_t> BitmapHeader(std::int32_t width, std::int32_t height, int bits,
                                       std::uint32_t compression = 0) {
  std::vector<std::uint8_t> b;
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bits));
  Put32(b, compression);
  for (int i = 0; i < 5; ++i) Put32(b, 0);  // image size, resolution, colours used, important
  return b;
}

// An icon entry's 32-bit bitmap of one opaque colour, with its mask; without `rows`, the
// header alone.
std::vector<std::uint8_t> IconBitmap(std::int32_t width, std::int32_t height, Rgb colour,
                                     bool rows = true) {
  std::vector<std::uint8_t> b = BitmapHeader(width, height * 2, 32);
  if (!rows) return b;
  for (std::int32_t i = 0; i < width * height; ++i) {
    b.insert(b.end(), {static_cast<std::uint8_t>(colour.b), static_cast<std::uint8_t>(colour.g),
                       static_cast<std::uint8_t>(colour.r), 255});
  }
  b.resize(b.size() + static_cast<std::size_t>((width + 31) / 32 * 4 * height), 0);
  return b;
}

// An icon of the given entries, each its directory's colour count (0 meaning 256) and
// its bitmap; the directory's sizes say 16 x 16.
std::vector<std::uint8_t> Icon(
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& entries) {
  std::vector<std::uint8_t> b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = 6 + 16 * entries.size();
  for (const auto& [colours, bitmap] : entries) {
    b.insert(b.end(), {16, 16, colours, 0});
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, static_cast<std::uint32_t>(bitmap.size()));
    Put32(b, static_cast<std::uint32_t>(at));
    at += bitmap.size();
  }
  for (const auto& entry : entries) b.insert(b.end(), entry.second.begin(), entry.second.end());
  return b;
}

// The 12-byte bitmap core header: 16-bit sides, one plane.
std::vector<std::uint8_t> CoreHeader(std::uint16_t width, std::uint16_t height, int bits) {
  std::vector<std::uint8_t> b;
  Put32(b, 12);
  Put16(b, width);
  Put16(b, height);
  Put16(b, 1);
  Put16(b, static_cast<std::uint16_t>(bits));
  return b;
}

// A BMP file: its header, a palette of `colours` entries and the bytes after them.
std::vector<std::uint8_t> Bmp(const std::vector<std::uint8_t>& header, int colours,
                              const std::vector<std::uint8_t>& data) {
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(header.size()) + 4 * colours;
  std::vector<std::uint8_t> b = {'B', 'M'};
  Put32(b, offset + static_cast<std::uint32_t>(data.size()));
  Put32(b, 0);
  Put32(b, offset);
  b.insert(b.end(), header.begin(), header.end());
  for (int i = 0; i < colours; ++i) b.insert(b.end(), {0, 0, 255, 0});  // red
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A Targa header (18 bytes, no name, no colour map) of `type` (2 stored, 10 coded in runs).
std::vector<std::uint8_t> TargaHeader(std::uint8_t type, std::uint16_t width,
                                      std::uint16_t height) {
  std::vector<std::uint8_t> b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, width);
  Put16(b, height);
  b.insert(b.end(), {32, 8});
  return b;
}

// A PCX header (128 bytes) of 8 bits in three planes.
// A PCX header of three 8-bit planes; `line_bytes` 0 for the width.
std::vector<std::uint8_t> PcxHeader(std::uint16_t width, std::uint16_t height,
                                    std::uint16_t line_bytes = 0) {
  std::vector<std::uint8_t> b = {10, 5, 1, 8, 0, 0, 0, 0};
  Put16(b, width - 1);
  Put16(b, height - 1);
  b.resize(65, 0);
  b.push_back(3);
  Put16(b, line_bytes != 0 ? line_bytes : width);
  b.resize(128, 0);
  return b;
}

// A picture whose header declares a size near the pixel limit while the file holds few or
// none of its rows is refused from its header as damaged (the decoder would allocate and
// clear about a gigabyte first, for many seconds, or show Targa's as a huge black
// picture). For an icon, what counts is the entry the decoder picks: the first with the
// most colours in the directory, so a good entry beside a broken one still decodes when
// it is the one picked. Bitmaps coded in runs may be far smaller than their picture and
// still decode. Sides too large to count are left to the size limits.
TEST_F(PicturesTest, PicturesWithoutRoomForTheirRowsAreRefusedAsDamaged) {
  const Rgb red{255, 0, 0};
  const std::vector<std::uint8_t> good = IconBitmap(2, 2, red);
  const std::vector<std::uint8_t> empty = IconBitmap(16384, 16768, red, false);
  // Found by fuzzing: an entry whose header stops after 21 of its 40 bytes.
  const std::vector<std::uint8_t> cut_off = {
      0,    0, 1, 0, 1, 0,    0, 1, 0xA8, 0x20, 0, 0, 0x20, 0, 0x68, 8, 0, 0, 0x16, 0, 0,   0,
      0x28, 0, 0, 0, 0, 0x40, 0, 0, 1,    0x83, 0, 0, 0,    0, 0x20, 0, 0, 0, 0,    0, 0x65};
  // Found by fuzzing: a BMP whose header stops after 15 bytes.
  const std::vector<std::uint8_t> bmp_cut_off = {'B', 'M',  0x32, 6,    0, 0,    0, 1, 0,   0,
                                                 0,   0x3E, 0,    0x2F, 0, 0x28, 0, 0, 0,   0x80,
                                                 0,   0,    0,    0x1D, 0, 0,    0, 1, 0x20};
  // 2000 x 1000 at 8 bits in runs: nothing but the end-of-bitmap code (all colour 0).
  const std::vector<std::uint8_t> runs = Bmp(BitmapHeader(2000, 1000, 8, 1), 256, {0, 1});
  const std::string ppm_text = "P6\n9999 9999\n255\n";
  const std::vector<std::uint8_t> ppm(ppm_text.begin(), ppm_text.end());
  // X pixmaps: 2 x 2 red, and 16384 x 16768 without rows.
  auto text = [](const std::string& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
  const std::string xpm_head = "/* XPM */\nstatic char *x[] = {\n";
  const auto xpm = text(xpm_head + "\"2 2 1 1\",\n\"a c #FF0000\",\n\"aa\",\n\"aa\"};\n");
  const auto xpm_no_rows = text(xpm_head + "\"16384 16768 1 1\",\n\"a c #FF0000\"};\n");
  // XV thumbnails: 2 x 2 red, and 16384 x 16768 without rows.
  const std::string xv_head = "P7 332\n#XVVERSION:\n#END_OF_COMMENTS\n";
  const auto xv = text(xv_head + "2 2 255\n\xE0\xE0\xE0\xE0");
  const auto xv_no_rows = text(xv_head + "16384 16768 255\n");
  // An IFF picture declaring 65535 x 65535, with an empty body.
  std::vector<std::uint8_t> lbm = {'F', 'O', 'R', 'M', 0, 0, 0, 40, 'I',  'L',  'B',  'M',
                                   'B', 'M', 'H', 'D', 0, 0, 0, 20, 0xFF, 0xFF, 0xFF, 0xFF};
  lbm.resize(40, 0);
  lbm[28] = 8;  // planes
  lbm.insert(lbm.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 0});
  // A line of one byte said for a picture 16384 wide, and 2000 bytes of data: a line
  // holds at least the width's bytes, whatever the header says.
  std::vector<std::uint8_t> pcx_short_lines = PcxHeader(16384, 16768, 1);
  pcx_short_lines.resize(pcx_short_lines.size() + 2000, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* refusal;  // nullptr: decodes to `width` x `height`, red at the top left
    int width, height;
  };
  const Case cases[] = {
      {"header-cut-off.ico", cut_off, "damaged picture: the icon's bitmap header is cut off", 0, 0},
      {"no-rows.ico", Icon({{0, empty}}), "damaged picture: 16384 x 16768 pixels need", 0, 0},
      {"good-picked.ico", Icon({{0, good}, {0, empty}}), nullptr, 2, 2},
      {"empty-picked.ico", Icon({{0, empty}, {0, good}}), "bytes of rows", 0, 0},
      {"good-has-more-colours.ico", Icon({{16, empty}, {0, good}}), nullptr, 2, 2},
      {"odd-compression.bmp", Bmp(BitmapHeader(16384, 16768, 32, 0x43434343), 0, {}),
       "bytes of rows", 0, 0},
      // Found by fuzzing: runs of 4-bit pixels declared for 32 bits a pixel.
      {"runs-at-32-bits.bmp", Bmp(BitmapHeader(16384, 16768, 32, 2), 0, {}), "bytes of rows", 0, 0},
      {"header-cut-off.bmp", bmp_cut_off, "damaged picture: the bitmap header is cut off", 0, 0},
      {"no-rows.bmp", Bmp(BitmapHeader(16384, 16768, 32), 0, {}), "bytes of rows", 0, 0},
      {"no-rows-core-header.bmp", Bmp(CoreHeader(16384, 16768, 24), 0, {}), "bytes of rows", 0, 0},
      {"rows-cut-off.bmp", Bmp(BitmapHeader(16384, -16768, 24), 0, std::vector<std::uint8_t>(999)),
       "the file holds 999", 0, 0},
      {"runs.bmp", runs, nullptr, 2000, 1000},
      {"huge-sides.bmp", Bmp(BitmapHeader(INT32_MAX, INT32_MIN + 1, 32), 0, {}), "too large", 0, 0},
      {"huge-sides.ico", Icon({{0, BitmapHeader(INT32_MAX, INT32_MIN, 32)}}), "too large", 0, 0},
      {"no-rows.ppm", ppm, "bytes of rows", 0, 0},
      {"no-rows.tga", TargaHeader(2, 16384, 16768), "bytes of rows", 0, 0},
      {"no-runs.tga", TargaHeader(10, 16384, 16768), "bytes of rows", 0, 0},
      {"no-runs.pcx", PcxHeader(16384, 16768), "bytes of rows", 0, 0},
      {"one-byte-lines.pcx", pcx_short_lines, "bytes of rows", 0, 0},
      {"red.xpm", xpm, nullptr, 2, 2},
      {"no-rows.xpm", xpm_no_rows, "bytes of rows", 0, 0},
      {"huge.lbm", lbm, "too large", 0, 0},
      {"red.xv", xv, nullptr, 2, 2},
      {"no-rows.xv", xv_no_rows, "bytes of rows", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Temp(c.name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    const DecodeResult r = Decode(path);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(r.ok);
      EXPECT_THAT(r.error, HasSubstr(c.refusal));
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture.width, c.width);
    EXPECT_EQ(r.picture.height, c.height);
    const Rgb got = PixelAt(r.picture, 0, 0);
    EXPECT_EQ(got.r + got.g * 256 + got.b * 65536, 255);
  }
}

// A GIF that declares a frame of 65535 x 4000 pixels (within the show's limits) and holds
// almost none of it is refused as damaged, its rows scaled as they come, without its
// whole frame being allocated: the decode runs in a child process, whose peak resident
// memory is compared with what it started with (the frame's indices alone are 262 MB).
TEST_F(PicturesTest, AGifDeclaringAHugeFrameAndEndingEarlyCostsOnlyWhatItHolds) {
  for (const bool interlaced : {true, false}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "rows in order");
    const std::string path = Temp("cut-off.gif");
    {
      std::ofstream out(path, std::ios::binary);
      const unsigned char bytes[] = {
          'G',
          'I',
          'F',
          '8',
          '9',
          'a',
          10,
          0,
          10,
          0,
          0,
          0,
          0,  // a 10 x 10 screen
          0x2C,
          0,
          0,
          0,
          0,
          0xFF,
          0xFF,
          0xA0,
          0x0F,                                                  // a 65535 x 4000 frame
          static_cast<unsigned char>(interlaced ? 0xC0 : 0x80),  // with 2 colours
          0,
          0,
          0,
          0xFF,
          0xFF,
          0xFF,  // black, white
          2,
          2,
          0x44,
          0x01,
          0,  // 2 bytes of pixels
          0x3B};
      out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    long page_kb = sysconf(_SC_PAGESIZE) / 1024;
    long resident_pages = 0;
    {
      std::ifstream statm("/proc/self/statm");
      long total_pages = 0;
      statm >> total_pages >> resident_pages;
    }
    const long start_kb = resident_pages * page_kb;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FittingSink sink(320, 240);  // rows scaled as they come, as the show does
      const DecodeResult r = decoder_->DecodeRows(path, {}, sink);
      _exit(!r.ok && r.error.find("damaged GIF") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as a damaged GIF";
    EXPECT_LT(usage.ru_maxrss - start_kb, 64 * 1024) << "peak " << usage.ru_maxrss << " KB";
  }
}

}  // namespace

}  // namespace velora::platform
