// What every picture decoder agrees on, written once and run against each backend's
// decoder that this build has (Linux: ours over the format libraries; Windows, under
// wine64: the imaging component; both: the headless one): the formats each claims, the
// refusals of damaged headers with the same texts, the size limits, the reduced scale,
// the order of rows into a sink and the EXIF orientation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/picture_codecs.h"
#include "platform/common/picture_platforms.h"
#include "platform/common/picture_sniff.h"
#include "platform/headless/headless_pictures.h"
#include "support/quadrants.h"
#ifdef _WIN32
#include "platform/win32/win32_pictures.h"
#else
#include "platform/posix/pictures/posix_pictures.h"
#endif

namespace velora::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velora::testing::ExpectQuadrants;

std::string Fixture(const std::string& name) {
  return std::string(VELORA_PICTURE_FIXTURES) + "/" + name;
}

struct Backend {
  const char* name;
  std::unique_ptr<PictureDecoder> (*make)();
  // The fixtures of the four quadrants it decodes, and the format each is named.
  std::vector<std::pair<const char*, const char*>> decodes;
  bool jpeg;  // decodes JPEG (and turns it by its EXIF orientation)
};

using Fixtures = std::vector<std::pair<const char*, const char*>>;

// The pictures of the portable codecs and of libwebp, which every native decoder shows
// alike.
Fixtures WithPortable(Fixtures own) {
  own.insert(own.end(),
             {{"quad.webp", "webp"},      {"quad.tga", "tga"},      {"quad-rle.tga", "tga"},
              {"quad-mapped.tga", "tga"}, {"quad.pcx", "pcx"},      {"quad-8bit.pcx", "pcx"},
              {"quad-ega.pcx", "pcx"},    {"quad.ppm", "pnm"},      {"quad-16.ppm", "pnm"},
              {"quad-text.ppm", "pnm"},   {"quad.pam", "pam"},      {"quad.sgi", "sgi"},
              {"quad-16.sgi", "sgi"},     {"quad.psd", "psd"},      {"quad-indexed.psd", "psd"},
              {"quad.cel", "autodesk"},   {"quad.flc", "autodesk"}, {"quad.cut", "cut"},
              {"quad.wmf", "wmf"},        {"quad.emf", "emf"}});
  return own;
}

const Backend kBackends[] = {
#ifdef _WIN32
    {.name = "wic",
     .make = win32::CreateWicPictureDecoder,
     .decodes = WithPortable({{"quad.jpg", "jpeg"},
                              {"quad.png", "png"},
                              {"quad.gif", "gif"},
                              {"quad.tif", "tiff"},
                              {"quad.bmp", "bmp"},
                              {"quad.ico", "ico"}}),
     .jpeg = true},
#else
    {.name = "posix",
     .make = posix::CreatePosixPictureDecoder,
     .decodes = WithPortable({{"quad.jpg", "jpeg"},
                              {"quad.png", "png"},
                              {"quad.gif", "gif"},
                              {"quad.tif", "tiff"},
                              {"quad.bmp", "bmp"},
                              {"quad.ico", "ico"},
                              {"quad.xcf", "xcf"}}),
     .jpeg = true},
#endif
    {.name = "headless",
     .make = headless::CreateHeadlessPictureDecoder,
     .decodes = {{"quad.bmp", "bmp"}, {"quad.ppm", "netpbm"}},
     .jpeg = false},
};

class DecoderContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    decoder_ = GetParam().make();
    ASSERT_NE(decoder_, nullptr);
    dir_ = fs::temp_directory_path() /
           (std::string("velora-contract-") + GetParam().name + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  DecodeResult Decode(const std::string& path, const DecodeLimits& limits = {}) {
    return decoder_->Decode(path, limits);
  }

  std::unique_ptr<PictureDecoder> decoder_;
  fs::path dir_;
};

TEST_P(DecoderContractTest, DecodesTheFormatsItClaimsUprightAtFullSize) {
  for (const auto& [file, format] : GetParam().decodes) {
    SCOPED_TRACE(file);
    const DecodeResult r = Decode(Fixture(file));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture.format, format);
    EXPECT_EQ(r.picture.width, 32);
    EXPECT_EQ(r.picture.height, 16);
    EXPECT_EQ(r.picture.scale_eighths, 8);
    ExpectQuadrants(r.picture, std::string(format) == "jpeg" ? 8 : 0);
  }
}

TEST_P(DecoderContractTest, RefusesWhatIsNoPictureItKnows) {
  const DecodeResult text =
      Decode(Write("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
  EXPECT_FALSE(text.ok);
  EXPECT_THAT(text.error, HasSubstr("unknown picture format"));
  const DecodeResult empty = Decode(Write("empty.bmp", {}));
  EXPECT_FALSE(empty.ok);
  EXPECT_THAT(empty.error, HasSubstr("empty"));
  EXPECT_THAT(Decode(Fixture("no-such-file.bmp")).error, HasSubstr("picture file not found"));
  EXPECT_THAT(Decode(dir_.string()).error, HasSubstr("picture file not found"));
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

// A BMP of a 40-byte header declaring `width` x `height` at `bits` a pixel, followed by
// `data` bytes of rows.
std::vector<std::uint8_t> Bmp(std::int32_t width, std::int32_t height, int bits,
                              std::size_t data = 0) {
  std::vector<std::uint8_t> b = {'B', 'M'};
  Put32(b, static_cast<std::uint32_t>(54 + data));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bits));
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  b.resize(b.size() + data, 0);
  return b;
}

std::vector<std::uint8_t> Text(const std::string& t) {
  return {t.begin(), t.end()};
}

// A file whose header already shows that it cannot hold its rows is refused from the
// header, before any codec, with the same text on every backend, whether or not it has a
// codec for the format (and a format it has no codec for stays unknown when whole).
TEST_P(DecoderContractTest, RefusesDamagedHeadersWithTheSameTexts) {
  // An icon whose one entry's bitmap header stops after 2 of its 40 bytes.
  std::vector<std::uint8_t> icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  Put32(icon, 42);
  Put32(icon, 22);
  icon.insert(icon.end(), {40, 0});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* refusal;
  };
  const Case cases[] = {
      {"no-rows.bmp", Bmp(16384, 16768, 32),
       "damaged picture: 16384 x 16768 pixels need at least 1098842112 bytes of rows, the file "
       "holds 0"},
      {"rows-cut-off.bmp", Bmp(1000, -1000, 24, 999),
       "damaged picture: 1000 x 1000 pixels need at least 2997000 bytes of rows, the file holds "
       "999"},
      {"header-cut-off.bmp",
       {'B',  'M', 0x32, 6, 0,    0, 0, 1, 0,    0, 0, 0x3E, 0, 0x2F, 0,
        0x28, 0,   0,    0, 0x80, 0, 0, 0, 0x1D, 0, 0, 0,    1, 0x20},
       "damaged picture: the bitmap header is cut off"},
      {"header-cut-off.ico", icon, "damaged picture: the icon's bitmap header is cut off"},
      {"no-rows.ppm", Text("P6\n9999 9999\n255\n"),
       "damaged picture: 9999 x 9999 pixels need at least 299910006 bytes of rows, the file "
       "holds 5"},
      {"no-rows.pgm", Text("P5 # a comment\n300 200 255\n"),
       "damaged picture: 300 x 200 pixels need at least 59700 bytes of rows, the file holds 5"},
      {"no-rows.xpm", Text("/* XPM */\nstatic char *x[] = {\n\"16384 16768 1 1\",\n"),
       "damaged picture: 16384 x 16768 pixels need at least 274710528 bytes of rows, the file "
       "holds 3"},
      {"no-rows.xv", Text("P7 332\n#XVVERSION:\n#END_OF_COMMENTS\n16384 16768 255\n"),
       "damaged picture: 16384 x 16768 pixels need at least 274710528 bytes of rows, the file "
       "holds 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = Decode(Write(c.name, c.bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.refusal);
    EXPECT_TRUE(r.picture.pixels.empty());
  }
}

// The limits apply to the declared size, inclusive, with the same text everywhere; a
// size beyond them is refused before anything of that size is allocated.
TEST_P(DecoderContractTest, RefusesSizesBeyondTheLimits) {
  DecodeLimits limits;
  limits.max_side = 32;
  limits.max_pixels = 512;
  EXPECT_TRUE(Decode(Fixture("quad.bmp"), limits).ok);
  limits.max_side = 31;
  EXPECT_EQ(Decode(Fixture("quad.bmp"), limits).error, "picture too large (32 x 16)");
  limits.max_side = 32;
  limits.max_pixels = 511;
  EXPECT_EQ(Decode(Fixture("quad.bmp"), limits).error, "picture too large (32 x 16)");
  EXPECT_EQ(Decode(Write("huge.bmp", Bmp(INT32_MAX, INT32_MIN + 1, 32))).error,
            "picture too large (2147483647 x 2147483647)");
  EXPECT_EQ(Decode(Write("no-size.bmp", Bmp(0, 16, 24, 64))).error, "picture has no size (0 x 16)");
  if (GetParam().jpeg) {
    EXPECT_THAT(Decode(Fixture("huge.jpg")).error, HasSubstr("too large"));
  }
}

// A picture larger than wanted may come at a reduced scale (where the codec has one:
// libjpeg does, wine's imaging component does not), never below the wanted size.
TEST_P(DecoderContractTest, AReducedScaleKeepsTheWantedSize) {
  DecodeLimits limits;
  limits.want_width = 300;
  limits.want_height = 180;
  const std::string file = GetParam().jpeg ? Fixture("photo.jpg") : Fixture("quad.bmp");
  const std::int32_t stored_w = GetParam().jpeg ? 1280 : 32;
  const DecodeResult r = Decode(file, limits);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.width, (stored_w * r.picture.scale_eighths + 7) / 8);
  if (r.picture.scale_eighths < 8) {
    EXPECT_GE(r.picture.width, 300);
    EXPECT_GE(r.picture.height, 180);
  }
}

// Checks the calls a decoder makes on its sink and keeps the rows.
class OrderSink final : public PictureRowSink {
 public:
  void Begin(std::int32_t width, std::int32_t height, bool) override {
    ++begins;
    picture.width = width;
    picture.height = height;
    picture.stride = (width * 3 + 3) & ~3;
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * height, 0);
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t*) override {
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(first, next) << "rows out of order";
    for (std::int32_t i = 0; i < count; ++i) {
      std::copy(pixels + i * stride, pixels + i * stride + picture.width * 3,
                picture.pixels.data() + static_cast<std::size_t>(first + i) * picture.stride);
    }
    next = first + count;
  }
  DecodedPicture picture;
  int begins = 0;
  std::int32_t next = 0;
};

TEST_P(DecoderContractTest, HandsEveryRowToASinkOnceInOrder) {
  for (const auto& [file, format] : GetParam().decodes) {
    SCOPED_TRACE(file);
    const DecodeResult whole = Decode(Fixture(file));
    ASSERT_TRUE(whole.ok) << whole.error;
    OrderSink sink;
    const DecodeResult streamed = decoder_->DecodeRows(Fixture(file), {}, sink);
    ASSERT_TRUE(streamed.ok) << streamed.error;
    EXPECT_EQ(streamed.picture.format, format);
    EXPECT_TRUE(streamed.picture.pixels.empty());
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.next, whole.picture.height);
    EXPECT_EQ(sink.picture.width, whole.picture.width);
    EXPECT_TRUE(sink.picture.pixels == whole.picture.pixels);
  }
  // A refused file reaches no sink.
  OrderSink refused;
  EXPECT_FALSE(decoder_->DecodeRows(Write("no-rows.bmp", Bmp(16384, 16768, 32)), {}, refused).ok);
  EXPECT_EQ(refused.begins, 0);
}

TEST_P(DecoderContractTest, TurnsJpegsUprightByTheirOrientation) {
  if (!GetParam().jpeg) GTEST_SKIP() << "no JPEG codec";
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const DecodeResult r = Decode(Fixture("orient-" + std::to_string(orientation) + ".jpg"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture.width, 32);
    EXPECT_EQ(r.picture.height, 16);
    ExpectQuadrants(r.picture, 8);
  }
}

// What the authoring tool believes of each platform's saver holds for this build's own
// decoder: every format it calls shown decodes (the fixtures above), and those it calls
// not shown are refused (Linux: no row claims them; Windows: the imaging component has
// no codec for the fixture).
TEST(SaverPlatformTest, TheFormatsEachPlatformShowsAreTheOnesItsDecoderShows) {
#ifdef _WIN32
  const auto decoder = win32::CreateWicPictureDecoder();
  for (const char* file : {"quad.xcf"}) {
    SCOPED_TRACE(file);
    const std::string path = Fixture(file);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const PictureSniff sniff = SniffPicture(bytes, bytes.size(), path);
    ASSERT_TRUE(sniff.format.has_value());
    EXPECT_EQ(SupportOn(SaverPlatform::kWindows, *sniff.format), FormatSupport::kNotShown);
    EXPECT_FALSE(decoder->Decode(path, {}).ok);
  }
  for (const auto& [file, format] : kBackends[0].decodes) {
    SCOPED_TRACE(file);
    const std::string path = Fixture(file);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const PictureSniff sniff = SniffPicture(bytes, bytes.size(), path);
    ASSERT_TRUE(sniff.format.has_value());
    EXPECT_EQ(SupportOn(SaverPlatform::kWindows, *sniff.format), FormatSupport::kShown);
  }
#else
  for (unsigned f = 0; f <= static_cast<unsigned>(PictureFormat::kEmf); ++f) {
    const auto format = static_cast<PictureFormat>(f);
    SCOPED_TRACE(PictureFormatName(format));
    PictureSniff sniff;
    sniff.format = format;
    bool claimed = false;
    for (const PictureCodec& row : posix::PosixPictureCodecs())
      claimed = claimed || row.Claims(sniff);
    EXPECT_EQ(claimed, SupportOn(SaverPlatform::kLinux, format) == FormatSupport::kShown);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, DecoderContractTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velora::platform
