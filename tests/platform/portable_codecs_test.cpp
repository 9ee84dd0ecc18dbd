// The portable codecs through the backend's decoder (Linux natively, Windows under
// wine64): the cases of each format that the quadrant fixtures do not show (depths,
// origins, palettes, scales, turns), the bounds of memory and time that refuse the
// pictures of each bomb class as too large, and the headers that no decoder may see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/picture_sniff.h"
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
using velora::testing::PixelAt;
using velora::testing::Rgb;
using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<PictureDecoder> MakeDecoder() {
#ifdef _WIN32
  return win32::CreateWicPictureDecoder();
#else
  return posix::CreatePosixPictureDecoder();
#endif
}

std::string Fixture(const std::string& name) {
  return std::string(VELORA_PICTURE_FIXTURES) + "/" + name;
}

void Le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Be16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Be32(Bytes& b, std::uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}
void Append(Bytes& b, std::string_view text) {
  b.insert(b.end(), text.begin(), text.end());
}

class PortableCodecsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("velora-portable-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::unique_ptr<PictureDecoder> decoder_ = MakeDecoder();
  fs::path dir_;
};

// A Targa header: no name, no colour map unless `map_length`.
Bytes TargaHeader(unsigned type, unsigned width, unsigned height, unsigned depth,
                  unsigned descriptor, unsigned map_length = 0, unsigned map_bits = 0) {
  Bytes b = {0, static_cast<std::uint8_t>(map_length > 0 ? 1 : 0), static_cast<std::uint8_t>(type)};
  Le16(b, 0);
  Le16(b, map_length);
  b.push_back(static_cast<std::uint8_t>(map_bits));
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, width);
  Le16(b, height);
  b.push_back(static_cast<std::uint8_t>(depth));
  b.push_back(static_cast<std::uint8_t>(descriptor));
  return b;
}

// One small picture of a format and the colours (and alpha) its pixels must have, left
// to right, top to bottom.
struct PixelCase {
  const char* name;
  Bytes bytes;
  int width, height;
  std::vector<Rgb> colours;
  std::vector<int> alpha;  // empty: opaque
};

std::vector<PixelCase> PixelCases() {
  std::vector<PixelCase> cases;
  {
    // 16 bits, 5 each and the attribute bit: set is opaque, clear transparent.
    Bytes b = TargaHeader(2, 2, 1, 16, 0x21);
    Le16(b, 0x8000 | (31 << 10));  // red, opaque
    Le16(b, 31);                   // blue, transparent
    cases.push_back({"t16.tga", b, 2, 1, {{255, 0, 0}, {0, 0, 255}}, {255, 0}});
  }
  {
    // Grey with alpha, 16 bits, top row first, stored right to left.
    Bytes b = TargaHeader(3, 2, 1, 16, 0x38);
    b.insert(b.end(), {10, 255, 200, 0});
    cases.push_back({"grey-alpha.tga", b, 2, 1, {{200, 200, 200}, {10, 10, 10}}, {0, 255}});
  }
  {
    // A run packet that runs on from the first row (stored last) into the second.
    Bytes b = TargaHeader(11, 2, 2, 8, 0);
    b.insert(b.end(), {0x80 | 2, 50, 0x00, 100});
    cases.push_back({"runs-across-rows.tga",
                     b,
                     2,
                     2,
                     {{50, 50, 50}, {100, 100, 100}, {50, 50, 50}, {50, 50, 50}},
                     {}});
  }
  {
    // A monochrome PCX: 1 is white, whatever the header's colours.
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 1;
    b[8] = 7;  // 8 x 1
    b[65] = 1, b[66] = 2;
    b.insert(b.end(), {0xA5, 0x00});
    std::vector<Rgb> c;
    for (int x = 0; x < 8; ++x)
      c.push_back((0xA5 >> (7 - x)) & 1 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    cases.push_back({"mono.pcx", b, 8, 1, c, {}});
  }
  {
    // Text bitmap digits that touch; 1 is black.
    Bytes b;
    Append(b, "P1\n# comment\n4 1\n0110");
    cases.push_back(
        {"touching.pbm", b, 4, 1, {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, {}});
  }
  {
    // A largest value of 3: samples scaled to the nearest byte.
    Bytes b;
    Append(b, "P5 3 1 3\n");
    b.insert(b.end(), {0, 1, 3});
    cases.push_back({"maxval-3.pgm", b, 3, 1, {{0, 0, 0}, {85, 85, 85}, {255, 255, 255}}, {}});
  }
  {
    // The arbitrary map's black and white: 1 is white.
    Bytes b;
    Append(b, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n");
    b.insert(b.end(), {1, 0});
    cases.push_back({"bw.pam", b, 2, 1, {{255, 255, 255}, {0, 0, 0}}, {}});
  }
  {
    // SGI grey and alpha, two channels in runs of two-byte samples.
    Bytes b;
    Be16(b, 474);
    b.insert(b.end(), {1, 2});
    Be16(b, 3);
    Be16(b, 2);
    Be16(b, 1);
    Be16(b, 2);
    b.resize(512, 0);
    const std::uint32_t table = 512, data = table + 16;
    Be32(b, data);
    Be32(b, data + 6);
    Be32(b, 6);
    Be32(b, 6);
    // grey: a run of 2 of 0x8080; alpha: 2 values copied, 0xFFFF and 0x0000; each ends 0.
    b.insert(b.end(), {0, 2, 0x80, 0x80, 0, 0, 0, 0x82, 0xFF, 0xFF, 0, 0});
    b.resize(b.size() + 2, 0);
    cases.push_back({"grey-alpha.sgi", b, 2, 1, {{128, 128, 128}, {128, 128, 128}}, {255, 0}});
  }
  {
    // A Photoshop bitmap (1 is black), and a negative layer count: no alpha for it.
    Bytes b;
    Append(b, "8BPS");
    Be16(b, 1);
    b.resize(b.size() + 6, 0);
    Be16(b, 1);
    Be32(b, 1);
    Be32(b, 4);
    Be16(b, 1);
    Be16(b, 0);
    Be32(b, 0);
    Be32(b, 0);
    Be32(b, 0);
    Be16(b, 0);
    b.push_back(0x50);  // 0101 and padding
    cases.push_back(
        {"bitmap.psd", b, 4, 1, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, {}});
  }
  {
    // Photoshop RGB with its merged transparency (a negative layer count) in channel 4.
    Bytes b;
    Append(b, "8BPS");
    Be16(b, 1);
    b.resize(b.size() + 6, 0);
    Be16(b, 4);
    Be32(b, 1);
    Be32(b, 2);
    Be16(b, 8);
    Be16(b, 3);
    Be32(b, 0);
    Be32(b, 0);
    Be32(b, 6);  // layer and mask information: a layer block of 2 bytes
    Be32(b, 2);
    Be16(b, 0xFFFF);  // -1 layers
    Be16(b, 0);
    b.insert(b.end(), {10, 20, 30, 40, 50, 60, 255, 0});
    cases.push_back({"merged-alpha.psd", b, 2, 1, {{10, 30, 50}, {20, 40, 60}}, {255, 0}});
  }
  {
    // An FLI frame: 64-level colours, a black frame, then a line delta over it.
    Bytes frame;
    auto chunk = [&frame](unsigned type, const Bytes& body) {
      const auto size = static_cast<std::uint32_t>(6 + body.size());
      frame.insert(frame.end(),
                   {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0,
                    static_cast<std::uint8_t>(type), 0});
      frame.insert(frame.end(), body.begin(), body.end());
    };
    chunk(11, {1, 0, 0, 2, 0, 0, 0, 63, 0, 0});  // colours 0 black, 1 red
    chunk(13, {});
    chunk(12, {1, 0, 1, 0, 1, 1, 0xFE, 1});  // line 1: skip 1, repeat colour 1 twice
    Bytes b(128, 0);
    b[4] = 0x11, b[5] = 0xAF, b[6] = 1, b[8] = 3, b[10] = 2, b[12] = 8;
    Bytes head = {0, 0, 0, 0, 0xFA, 0xF1, 3, 0};
    head.resize(16, 0);
    const auto size = static_cast<std::uint32_t>(16 + frame.size());
    head[0] = static_cast<std::uint8_t>(size), head[1] = static_cast<std::uint8_t>(size >> 8);
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), frame.begin(), frame.end());
    const Rgb k{0, 0, 0}, r{255, 0, 0};
    cases.push_back({"delta.fli", b, 3, 2, {k, k, k, k, r, r}, {}});
  }
  {
    // A Dr. Halo picture without its palette: grey levels up to the largest index.
    Bytes b;
    Le16(b, 3);
    Le16(b, 1);
    Le16(b, 0);
    Le16(b, 5);
    b.insert(b.end(), {3, 0, 2, 4, 0});
    cases.push_back({"no-palette.cut", b, 3, 1, {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}, {}});
  }
  return cases;
}

TEST_F(PortableCodecsTest, DecodesEachCaseToItsColours) {
  for (const PixelCase& c : PixelCases()) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = decoder_->Decode(Write(c.name, c.bytes), {});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.picture.width, c.width);
    ASSERT_EQ(r.picture.height, c.height);
    for (int i = 0; i < c.width * c.height; ++i) {
      const Rgb got = PixelAt(r.picture, i % c.width, i / c.width);
      const Rgb want = c.colours[static_cast<std::size_t>(i)];
      EXPECT_EQ(got.r * 65536 + got.g * 256 + got.b, want.r * 65536 + want.g * 256 + want.b)
          << "pixel " << i;
    }
    if (c.alpha.empty()) {
      EXPECT_TRUE(r.picture.alpha.empty());
    } else {
      ASSERT_EQ(r.picture.alpha.size(), c.alpha.size());
      for (std::size_t i = 0; i < c.alpha.size(); ++i) EXPECT_EQ(r.picture.alpha[i], c.alpha[i]);
    }
  }
}

// A placeable metafile of `records` (words: size, function, parameters) over a frame of
// `width` x `height` units at 96 an inch.
Bytes Metafile(int width, int height, const std::vector<std::vector<unsigned>>& records) {
  Bytes b = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0};
  Le16(b, static_cast<unsigned>(width));
  Le16(b, static_cast<unsigned>(height));
  Le16(b, 96);
  b.resize(22, 0);
  Bytes body;
  for (const auto& r : records) {
    Le16(body, static_cast<unsigned>(r.size() + 2));
    Le16(body, 0);
    for (unsigned w : r) Le16(body, w);
  }
  Le16(body, 3), Le16(body, 0), Le16(body, 0);
  const Bytes header = {1, 0, 9, 0, 0, 3};
  b.insert(b.end(), header.begin(), header.end());
  Le16(b, static_cast<unsigned>((18 + body.size()) / 2));
  Le16(b, 0);
  Le16(b, 2);  // objects
  b.resize(b.size() + 6, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A metafile's shapes where the system's player and ours agree: inside an ellipse its
// brush, outside it nothing (transparent), and a pen's line through the picture.
TEST_F(PortableCodecsTest, AMetafileDrawsItsShapesAndLeavesTheRestTransparent) {
  const Bytes wmf = Metafile(40, 40,
                             {{0x02FC, 0, 0x00FF, 0, 0},  // a red brush
                              {0x012D, 0},
                              {0x0418, 36, 36, 4, 4},        // an ellipse
                              {0x02FA, 0, 0, 0, 0xFF00, 0},  // a green pen
                              {0x012D, 1},
                              {0x0214, 38, 0},  // from (0, 38) to (39, 38)
                              {0x0213, 38, 39}});
  const DecodeResult r = decoder_->Decode(Write("shapes.wmf", wmf), {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, "wmf");
  ASSERT_EQ(r.picture.width, 40);
  ASSERT_EQ(r.picture.height, 40);
  ASSERT_EQ(r.picture.alpha.size(), 40u * 40u);
  const Rgb centre = PixelAt(r.picture, 20, 20);
  EXPECT_EQ(centre.r * 65536 + centre.g * 256 + centre.b, 0xFF0000);
  EXPECT_EQ(r.picture.alpha[20 * 40 + 20], 255);
  EXPECT_EQ(r.picture.alpha[1 * 40 + 1], 0) << "outside the ellipse";
  const Rgb line = PixelAt(r.picture, 20, 38);
  EXPECT_EQ(line.r * 65536 + line.g * 256 + line.b, 0x00FF00);
  EXPECT_EQ(r.picture.alpha[38 * 40 + 20], 255);
}

// Photo-CD: the smallest base copy that keeps the wanted size, turned upright.
TEST_F(PortableCodecsTest, PhotoCdShowsItsBaseCopyUpright) {
  const DecodeResult whole = decoder_->Decode(Fixture("quad.pcd"), {});
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.picture.format, "pcd");
  EXPECT_EQ(whole.picture.width, 192);
  EXPECT_EQ(whole.picture.height, 128);
  EXPECT_EQ(whole.picture.scale_eighths, 2);
  // PhotoYCC cannot hold the full blue: it comes out a little darker.
  ExpectQuadrants(whole.picture, 8);

  // Turned a quarter counterclockwise: the top right (green) comes to the top left.
  std::ifstream in(Fixture("quad.pcd"), std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes[0xE02] = 1;
  const DecodeResult turned = decoder_->Decode(Write("turned.pcd", bytes), {});
  ASSERT_TRUE(turned.ok) << turned.error;
  EXPECT_EQ(turned.picture.width, 128);
  EXPECT_EQ(turned.picture.height, 192);
  const Rgb top_left = PixelAt(turned.picture, 10, 10);
  EXPECT_GE(top_left.g, 247);
  EXPECT_LT(top_left.r + top_left.b, 16);
}

TEST_F(PortableCodecsTest, AHaloPictureTakesThePaletteBesideIt) {
  const DecodeResult r = decoder_->Decode(Fixture("quad.cut"), {});
  ASSERT_TRUE(r.ok) << r.error;
  ExpectQuadrants(r.picture, 0);
}

// The smallest picture of each class of bomb: refused as too large (with the reason) by
// the bound that follows from the wanted size, or decoded within it.
TEST_F(PortableCodecsTest, BombsAreRefusedAsTooLargeOrDecodedWithinTheBounds) {
  DecodeLimits screen;
  screen.want_width = 1920;
  screen.want_height = 1080;
  screen.fit_inside = true;
  struct Case {
    const char* file;
    const char* refusal;  // nullptr: decodes
    std::int64_t max_bytes;
    std::int64_t max_milliseconds;
  };
  const Case cases[] = {
      // The sniff refuses it before any decoder is called.
      {"bomb-characters.xpm", "pixel takes 1 to 8 characters, not 100000", 0, 0},
      // Run-length pictures that a decoder would hold whole, and the grids whose tiles
      // each cost a decoder's start.
      {"bomb-grid.avif", "assembled from 9 tiles", 0, 50},
      // Streamed: decoded within a memory bound far smaller than the picture (the time
      // bound, which follows from the memory bound, given as it would be for a screen).
      {"bomb-runs.tga", nullptr, 1 << 20, 60000},
      {"bomb-progressive.jpg", "MiB at once, more than the 256 MiB", 0, 0},
      {"bomb-interlaced.png", "more than the 4 MiB", 4 << 20, 0},
      {"bomb-rle8.bmp", "MiB at once, more than the 256 MiB", 0, 0},
#ifndef _WIN32
      {"bomb-runs.qoi", "needs 1103 MiB at once", 0, 0},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DecodeLimits limits = screen;
    limits.max_bytes = c.max_bytes;
    limits.max_milliseconds = c.max_milliseconds;
    const DecodeResult r = decoder_->Decode(Fixture(c.file), limits);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(r.ok) << r.error;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr(c.refusal));
    if (std::string(c.file) != "bomb-characters.xpm") {
      EXPECT_THAT(r.error, HasSubstr("too large"));
    }
  }
}

// A decode whose time is up stops at its next band of rows (or, in libpng, its next row).
TEST_F(PortableCodecsTest, ADecodeStopsWhenItsTimeIsUp) {
  DecodeLimits limits;
  limits.deadline_ns = 1;  // long past
  for (const char* file : {"bomb-runs.tga", "quad.pcd", "bomb-interlaced.png"}) {
    SCOPED_TRACE(file);
    const DecodeResult r = decoder_->Decode(Fixture(file), limits);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr("takes longer than"));
  }
}

// Headers whose values their format does not allow are refused by the sniff, so that no
// decoder is called on them.
TEST_F(PortableCodecsTest, HeadersTheFormatDoesNotAllowAreRefusedAsDamaged) {
  Bytes maxval;
  Append(maxval, "P6 2 2 70000\n");
  maxval.resize(maxval.size() + 24, 0);
  Bytes depth = TargaHeader(2, 2, 2, 12, 0);
  depth.resize(depth.size() + 16, 0);
  Bytes psd;
  Append(psd, "8BPS");
  Be16(psd, 1);
  psd.resize(psd.size() + 6, 0);
  Be16(psd, 3);
  Be32(psd, 2);
  Be32(psd, 2);
  Be16(psd, 7);  // no such depth
  Be16(psd, 3);
  Bytes qoi;
  Append(qoi, "qoif");
  Be32(qoi, 2);
  Be32(qoi, 2);
  qoi.insert(qoi.end(), {5, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const std::pair<const char*, const Bytes*> cases[] = {
      {"maxval.ppm", &maxval}, {"depth.tga", &depth}, {"depth.psd", &psd}, {"channels.qoi", &qoi}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, *bytes);
    const PictureSniff sniff = SniffPicture(*bytes, bytes->size(), path);
    EXPECT_THAT(sniff.damaged, HasSubstr("damaged picture"));
    const DecodeResult r = decoder_->Decode(path, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, sniff.damaged);
  }
}

}  // namespace
}  // namespace velora::platform
