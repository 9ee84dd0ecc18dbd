// The Linux picture decoder over the committed fixture files (tests/data/pictures, made
// by scripts/make-picture-fixtures.py). Every fixture shows 32 x 16 pixels in four
// quadrants: red top left, green top right, blue bottom left, white bottom right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posix_pictures.h"
#include "support/quadrants.h"

// After the standard headers: jpeglib.h expects FILE and size_t declared.
#include <jpeglib.h>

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
  for (const char* file : {"quad.png", "quad.jpg", "quad.heic"}) {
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
void WriteQuadrantJpeg(const std::string& path, int width, int height, int orientation) {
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
  if (orientation != 0) {
    // "Exif\0\0", then a big-endian TIFF header with one IFD of one SHORT entry.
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
                                  0,    static_cast<unsigned char>(orientation),
                                  0,    0,
                                  0,    0,
                                  0,    0};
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
                      ScaleCase{8000, 100, 8, 4002, 3002}, ScaleCase{0, 0, 8, 4002, 3002}));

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

}  // namespace velora::platform
