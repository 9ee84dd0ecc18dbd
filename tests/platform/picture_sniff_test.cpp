// The portable sniff: the formats and declared sizes of the committed pictures, Targa
// only by its name, no verdict from bytes a partial head does not hold, and (on Linux)
// its byte tests for IFF, X pixmaps and XV thumbnails claiming exactly the files that
// SDL2_image's own tests claim, over every committed picture and edge cases of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/picture_sniff.h"

#ifndef _WIN32
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#endif

namespace velora::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

PictureSniff SniffWhole(const Bytes& b, const std::string& name = "picture") {
  return SniffPicture(b, b.size(), name);
}

struct FixtureCase {
  const char* file;
  std::optional<PictureFormat> format;
  std::int64_t width, height;  // 0: no size declared
};

TEST(PictureSniffTest, TellsTheFormatAndDeclaredSizeOfEachFixture) {
  using F = PictureFormat;
  const FixtureCase cases[] = {
      {"quad.jpg", F::kJpeg, 32, 16},        {"quad.png", F::kPng, 32, 16},
      {"quad.gif", F::kGif, 32, 16},         {"quad.webp", F::kWebp, 32, 16},
      {"quad.tif", F::kTiff, 0, 0},          {"quad.heic", F::kHeic, 0, 0},
      {"quad.avif", F::kAvif, 0, 0},         {"quad.bmp", F::kBmp, 32, 16},
      {"quad.ico", F::kIco, 32, 16},         {"quad.pcx", F::kPcx, 32, 16},
      {"quad.ppm", F::kPnm, 32, 16},         {"quad.xcf", F::kXcf, 32, 16},
      {"quad.tga", F::kTga, 32, 16},         {"png-named.jpg", F::kPng, 32, 16},
      {"huge.png", F::kPng, 100000, 100000}, {"garbage.jpg", std::nullopt, 0, 0},
      {"quad.pam", F::kPam, 0, 0},           {"quad-16.ppm", F::kPnm, 32, 16},
      {"quad.sgi", F::kSgi, 32, 16},         {"quad.psd", F::kPsd, 32, 16},
      {"quad.psp", F::kPsp, 32, 16},         {"quad.pcd", F::kPhotoCd, 768, 512},
      {"quad.cel", F::kAutodesk, 32, 16},    {"quad.flc", F::kAutodesk, 32, 16},
      {"quad.cut", F::kHalo, 32, 16},        {"quad.wmf", F::kWmf, 32, 16},
      {"quad.emf", F::kEmf, 32, 16},         {"quad-mapped.tga", F::kTga, 32, 16},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes b = ReadAll(fs::path(VELORA_PICTURE_FIXTURES) / c.file);
    ASSERT_FALSE(b.empty());
    const PictureSniff s = SniffWhole(b, c.file);
    EXPECT_EQ(s.format, c.format);
    EXPECT_TRUE(s.damaged.empty()) << s.damaged;
    if (c.width == 0) {
      EXPECT_FALSE(s.width.has_value());
      continue;
    }
    ASSERT_TRUE(s.width && s.height);
    EXPECT_EQ(*s.width, c.width);
    EXPECT_EQ(*s.height, c.height);
  }
}

// A HEIF grid's tiles are counted from the primary item's references, so that the driver
// refuses a grid of more tiles than can be decoded in time before any is decoded.
TEST(PictureSniffTest, CountsTheTilesOfAHeifGrid) {
  const Bytes grid = ReadAll(fs::path(VELORA_PICTURE_FIXTURES) / "bomb-grid.avif");
  EXPECT_EQ(SniffWhole(grid, "bomb-grid.avif").tiles, 9);
  const Bytes single = ReadAll(fs::path(VELORA_PICTURE_FIXTURES) / "quad.avif");
  EXPECT_EQ(SniffWhole(single, "quad.avif").tiles, 0);
}

TEST(PictureSniffTest, TargaIsTakenOnlyFromATargaName) {
  const Bytes b = ReadAll(fs::path(VELORA_PICTURE_FIXTURES) / "quad.tga");
  EXPECT_EQ(SniffWhole(b, "quad.dat").format, std::nullopt);
  EXPECT_EQ(SniffWhole(b, "a/QUAD.TGA").format, PictureFormat::kTga);
  EXPECT_EQ(SniffWhole(b, "quad.vst").format, PictureFormat::kTga);
}

TEST(PictureSniffTest, AnArbitraryMapIsNoXvThumbnail) {
  auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  EXPECT_EQ(SniffWhole(text("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n")).format,
            PictureFormat::kPam);
  EXPECT_EQ(SniffWhole(text("P7 332\n#END_OF_COMMENTS\n2 2 255\n....")).format, PictureFormat::kXv);
}

// Little-endian fields.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A header of which only the first bytes are at hand is judged on the file's size: rows
// counted from the size, and no verdict from a structure that lies beyond the head.
TEST(PictureSniffTest, APartialHeadGivesNoVerdictFromBytesItDoesNotHold) {
  // A BMP of 2000 x 2000 at 24 bits: 12 MB of rows, the head alone far fewer.
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  Put32(bmp, 54);
  Put32(bmp, 40);
  Put32(bmp, 2000);
  Put32(bmp, 2000);
  Put16(bmp, 1);
  Put16(bmp, 24);
  bmp.resize(200 * 1024, 0);
  EXPECT_TRUE(SniffPicture(bmp, 54 + 6000 * 2000, "x.bmp").damaged.empty());
  EXPECT_NE(SniffPicture(bmp, bmp.size(), "x.bmp").damaged, "");

  // An icon whose one entry lies at 300 000: beyond a 200 KiB head, but in a file that
  // long enough to hold it, nothing is said; in a whole file that ends there, it is cut off.
  Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  Put32(ico, 1000);
  Put32(ico, 300000);
  ico.resize(200 * 1024, 0);
  EXPECT_EQ(SniffPicture(ico, 400000, "x.ico").damaged, "");
  EXPECT_EQ(SniffPicture(ico, ico.size(), "x.ico").damaged,
            "damaged picture: the icon's bitmap header is cut off");
}

#ifndef _WIN32

// Which of SDL2_image's tests for the formats without a fixed place in our sniff claims
// the bytes, asked in the order the decoder once asked them.
std::optional<PictureFormat> SdlImageSays(const Bytes& b) {
  SDL_RWops* rw = SDL_RWFromConstMem(b.data(), static_cast<int>(b.size()));
  std::optional<PictureFormat> f;
  if (IMG_isLBM(rw)) {
    f = PictureFormat::kLbm;
  } else if (IMG_isXPM(rw)) {
    f = PictureFormat::kXpm;
  } else if (IMG_isXV(rw)) {
    f = PictureFormat::kXv;
  }
  SDL_RWclose(rw);
  return f;
}

// The formats the sniff tells before it comes to those three.
bool KnownBefore(std::optional<PictureFormat> f) {
  using F = PictureFormat;
  return f && *f != F::kLbm && *f != F::kXpm && *f != F::kXv && *f != F::kTga && *f != F::kPam;
}

void ExpectSameClaim(const Bytes& b, const std::string& what) {
  const PictureSniff s = SniffWhole(b);
  if (KnownBefore(s.format)) return;  // never asked of SDL2_image
  const std::optional<PictureFormat> ours =
      s.format == PictureFormat::kTga || s.format == PictureFormat::kPam ? std::nullopt : s.format;
  EXPECT_EQ(ours, SdlImageSays(b)) << what;
}

TEST(PictureSniffTest, ClaimsTheFilesSdlImageClaimsOverTheCommittedPictures) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(VELORA_PICTURE_FIXTURES)) {
    ExpectSameClaim(ReadAll(e.path()), e.path().filename().string());
    ++files;
  }
  for (const auto& dir : fs::directory_iterator(VELORA_FUZZ_CORPUS)) {
    if (dir.path().filename().string().rfind("picture_", 0) != 0) continue;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      ExpectSameClaim(ReadAll(e.path()), e.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

TEST(PictureSniffTest, ClaimsTheFilesSdlImageClaimsAtTheEdges) {
  const std::string long_line(1100, 'x');
  const std::string cases[] = {
      // IFF: the kind after the size, and at least 12 bytes.
      std::string("FORM\0\0\0\4ILBM", 12), std::string("FORM\0\0\0\4PBM ", 12),
      std::string("FORM\0\0\0\4ACBM", 12), std::string("FORM\0\0\0\4ILB", 11),
      std::string("FORX\0\0\0\4ILBM", 12),
      // X pixmaps: the comment, exactly.
      "/* XPM */", "/* XPM */\nstatic char *x[] = {", "/* XPM *", "/*XPM*/\n", " /* XPM */",
      // XV thumbnails: the first line, the comments, the sizes as "%d" reads them.
      "P7 332\n#END_OF_COMMENTS\n10 10 255\n", "P7 3321\n#END_OF_COMMENTS\n10 10\n",
      "P7 332\r\n#XVVERSION:\r\n#END_OF_COMMENTS\r\n10 10 255\r\n",
      "P7 332\n#BUILTIN:x\n#END_OF_COMMENTS\n10 10\n", "P7 332\n#END_OF_COMMENTS\n",
      "P7 332\n#END_OF_COMMENTS\nabc\n", "P7 332\n#END_OF_COMMENTS\n-1 5\n",
      "P7 332\n#END_OF_COMMENTS\n5 -3\n", "P7 332\n#END_OF_COMMENTS\n  +7\t8\n",
      "P7 332\n#END_OF_COMMENTS\n99999999999 1\n", "P7 332\n#END_OF_COMMENTS\n4294967295 1\n",
      "P7 332\n#END_OF_COMMENTS\n99999999999999999999999 1\n",
      "P7 332\n" + long_line + "\n#END_OF_COMMENTS\n1 1\n", "P7 332\nno comments\n1 1\n", "P7 332",
      "P7 33\n#END_OF_COMMENTS\n1 1\n", "P7\n#END_OF_COMMENTS\n1 1\n"};
  for (const std::string& c : cases) ExpectSameClaim(Bytes(c.begin(), c.end()), c);
}

#endif

}  // namespace
}  // namespace velora::platform
