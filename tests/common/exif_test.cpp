// The EXIF reader over hand-made byte strings, and the orientation transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/exif.h"
#include "platform/pictures.h"

namespace velora::exif {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF structure with one IFD of the given entries (tag, type, count, value field as
// four bytes in file order).
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::uint32_t value;  // written in the file's byte order; SHORTs sit in the first two bytes
};

void Put16(Bytes& b, std::uint16_t v, bool little) {
  if (little) {
    b.push_back(v & 0xFF), b.push_back(v >> 8);
  } else {
    b.push_back(v >> 8), b.push_back(v & 0xFF);
  }
}
void Put32(Bytes& b, std::uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (little ? 8 * i : 24 - 8 * i)) & 0xFF);
}

Bytes Tiff(bool little, const std::vector<Entry>& entries) {
  Bytes b = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
  Put16(b, 42, little);
  Put32(b, 8, little);
  Put16(b, static_cast<std::uint16_t>(entries.size()), little);
  for (const Entry& e : entries) {
    Put16(b, e.tag, little);
    Put16(b, e.type, little);
    Put32(b, e.count, little);
    if (e.type == 3 && e.count == 1) {
      Put16(b, static_cast<std::uint16_t>(e.value), little);
      Put16(b, 0, little);
    } else {
      Put32(b, e.value, little);
    }
  }
  Put32(b, 0, little);  // no next IFD
  return b;
}

Bytes OrientationTiff(bool little, int orientation) {
  return Tiff(little, {{0x010F, 2, 4, 0x41424300}, {0x0112, 3, 1, std::uint32_t(orientation)}});
}

// A JPEG start with the given segments, then start of scan.
Bytes Jpeg(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  Bytes b{0xFF, 0xD8};
  for (const auto& [marker, body] : segments) {
    b.push_back(0xFF);
    b.push_back(marker);
    b.push_back(static_cast<std::uint8_t>((body.size() + 2) >> 8));
    b.push_back(static_cast<std::uint8_t>((body.size() + 2) & 0xFF));
    b.insert(b.end(), body.begin(), body.end());
  }
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34});
  return b;
}

Bytes ExifBody(const Bytes& tiff) {
  Bytes b{'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

TEST(ExifTest, ReadsTheOrientationInBothByteOrders) {
  for (bool little : {true, false}) {
    for (int o = 1; o <= 8; ++o) {
      EXPECT_EQ(ReadExifOrientation(OrientationTiff(little, o)), o) << little;
      const Bytes jpeg = Jpeg({{0xE0, Bytes(14, 0)}, {0xE1, ExifBody(OrientationTiff(little, o))}});
      EXPECT_EQ(ReadJpegOrientation(jpeg), o) << little;
    }
  }
}

TEST(ExifTest, ReadsValuesStoredOutsideTheEntry) {
  // Two SHORTs do not fit in the entry's four bytes? They do; three do not.
  Bytes tiff = Tiff(false, {{0x0112, 3, 3, 26}});
  tiff.resize(26);
  Put16(tiff, 6, false);
  Put16(tiff, 1, false);
  Put16(tiff, 1, false);
  EXPECT_EQ(ReadExifOrientation(tiff), 6);
  EXPECT_EQ(ReadTiffIfd0Value(Tiff(true, {{0x0100, 4, 1, 70000}}), 0x0100), 70000u);
}

TEST(ExifTest, RefusesMalformedStructures) {
  const Bytes good = OrientationTiff(true, 6);
  const std::vector<Bytes> bad = {
      {},
      {'I', 'I', 42},
      Bytes(good.begin(), good.begin() + 7),            // short header
      Bytes(good.begin(), good.begin() + 20),           // entry cut off
      {'X', 'X', 42, 0, 8, 0, 0, 0},                    // unknown byte order
      {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0},              // not 42
      {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0},  // IFD beyond the end
      Tiff(true, {{0x0112, 3, 1, 0}}),                  // orientation 0
      Tiff(true, {{0x0112, 3, 1, 9}}),                  // orientation 9
      Tiff(true, {{0x0112, 2, 1, 6}}),                  // ASCII, not a number
      Tiff(true, {{0x0112, 3, 0, 6}}),                  // no values
      Tiff(true, {{0x0112, 3, 3, 0xFFFFFFF0}}),         // values beyond the end
      Tiff(true, {{0x0110, 3, 1, 6}}),                  // another tag
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(ReadExifOrientation(bad[i]), std::nullopt) << i;
  }
  // An entry count far beyond the data.
  Bytes many = good;
  many[8] = 0xFF, many[9] = 0xFF;
  EXPECT_EQ(ReadExifOrientation(many), 6);  // found before the data ends
  many = OrientationTiff(true, 6);
  many[22] = 0x13;  // the orientation entry now has another tag
  EXPECT_EQ(ReadExifOrientation(many), std::nullopt);
}

TEST(ExifTest, WalksJpegMarkersSafely) {
  const Bytes exif = ExifBody(OrientationTiff(false, 3));
  EXPECT_EQ(ReadJpegOrientation(Jpeg({})), std::nullopt);
  // An APP1 that is not EXIF (XMP) is skipped.
  EXPECT_EQ(ReadJpegOrientation(Jpeg({{0xE1, Bytes{'h', 't', 't', 'p'}}, {0xE1, exif}})), 3);
  // Fill bytes before a marker.
  Bytes filled = Jpeg({{0xE1, exif}});
  filled.insert(filled.begin() + 2, {0xFF, 0xFF});
  EXPECT_EQ(ReadJpegOrientation(filled), 3);
  // EXIF after the start of scan is not looked at.
  Bytes late = Jpeg({});
  const Bytes after = Jpeg({{0xE1, exif}});
  late.insert(late.end(), after.begin() + 2, after.end());
  EXPECT_EQ(ReadJpegOrientation(late), std::nullopt);
  // Not a JPEG; a segment longer than the file; a length below 2; cut in the middle.
  EXPECT_EQ(ReadJpegOrientation(ExifBody(OrientationTiff(false, 3))), std::nullopt);
  Bytes too_long = Jpeg({{0xE1, exif}});
  too_long[4] = 0x7F;
  EXPECT_EQ(ReadJpegOrientation(too_long), std::nullopt);
  Bytes too_short = Jpeg({{0xE0, Bytes(4, 0)}, {0xE1, exif}});
  too_short[4] = 0, too_short[5] = 1;
  EXPECT_EQ(ReadJpegOrientation(too_short), std::nullopt);
  const Bytes whole = Jpeg({{0xE1, exif}});
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const auto got = ReadJpegOrientation(std::span(whole.data(), n));
    EXPECT_TRUE(got == std::nullopt || got == 3) << n;
  }
}

TEST(ExifTest, ReadsHeifExifBlocks) {
  Bytes block{0, 0, 0, 2, 'x', 'x'};
  const Bytes tiff = OrientationTiff(true, 8);
  block.insert(block.end(), tiff.begin(), tiff.end());
  EXPECT_EQ(ReadHeifExifOrientation(block), 8);
  EXPECT_EQ(ReadHeifExifOrientation(Bytes{0, 0, 0}), std::nullopt);
  EXPECT_EQ(ReadHeifExifOrientation(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'I', 'I'}), std::nullopt);
}

Bytes Box(const char* type, const Bytes& body) {
  const std::size_t size = body.size() + 8;
  Bytes b(size);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    b[4 + i] = static_cast<std::uint8_t>(type[i]);
  }
  std::copy(body.begin(), body.end(), b.begin() + 8);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(ExifTest, FindsHeifRotationProperties) {
  const Bytes ftyp = Box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'});
  auto file = [&](const Bytes& properties) {
    const Bytes meta_body =
        Cat({Bytes{0, 0, 0, 0}, Box("hdlr", Bytes(20, 0)), Box("iprp", Box("ipco", properties))});
    return Cat({ftyp, Box("meta", meta_body), Box("mdat", Bytes(8, 0))});
  };
  EXPECT_FALSE(HeifHasTransformations(file(Box("ispe", Bytes(12, 0)))));
  EXPECT_TRUE(HeifHasTransformations(file(Cat({Box("ispe", Bytes(12, 0)), Box("irot", {1})}))));
  EXPECT_TRUE(HeifHasTransformations(file(Box("imir", {0}))));
  // "irot" bytes outside the property container do not count.
  EXPECT_FALSE(HeifHasTransformations(Cat({ftyp, Box("mdat", Box("irot", {1}))})));
  // Malformed sizes end the walk without reading past the data.
  Bytes broken = file(Box("irot", {1}));
  broken[ftyp.size() + 3] = 0xFF;
  EXPECT_FALSE(HeifHasTransformations(broken));
  EXPECT_FALSE(HeifHasTransformations(Bytes{0, 0, 0, 1, 'm', 'e', 't', 'a'}));
}

// A 3 x 2 picture whose pixels carry their own coordinates: blue = x, green = y; rows of
// 12 bytes, padding 0xEE. Its alpha plane holds 10 * y + x.
constexpr std::int32_t kStoredStride = 12;
Bytes NumberedPixels() {
  Bytes p(24, 0xEE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      p[y * 12 + x * 3] = static_cast<std::uint8_t>(x);
      p[y * 12 + x * 3 + 1] = static_cast<std::uint8_t>(y);
      p[y * 12 + x * 3 + 2] = 7;
    }
  }
  return p;
}
Bytes NumberedAlpha() {
  Bytes a;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) a.push_back(static_cast<std::uint8_t>(10 * y + x));
  return a;
}

struct OrientCase {
  int orientation;
  // Stored (x, y) of the upright picture's pixels in row order.
  std::vector<std::pair<int, int>> source;
};

class ApplyOrientationTest : public ::testing::TestWithParam<OrientCase> {};

TEST_P(ApplyOrientationTest, MovesEveryPixelWhereTheTagSays) {
  const OrientCase& c = GetParam();
  const Bytes stored = NumberedPixels();
  const Bytes stored_alpha = NumberedAlpha();
  const bool swap = c.orientation >= 5;
  const int w = swap ? 2 : 3, h = swap ? 3 : 2, stride = 10;
  Bytes pixels(static_cast<std::size_t>(stride * h), 0xAB);
  Bytes alpha(static_cast<std::size_t>(w * h), 0);
  TurnUpright(c.orientation, {stored.data(), 3, 2, kStoredStride, 3}, pixels.data(), stride);
  TurnUpright(c.orientation, {stored_alpha.data(), 3, 2, 3, 1}, alpha.data(), w);
  for (int y = 0, i = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, ++i) {
      const auto [sx, sy] = c.source[i];
      EXPECT_EQ(pixels[y * stride + x * 3], sx) << x << "," << y;
      EXPECT_EQ(pixels[y * stride + x * 3 + 1], sy) << x << "," << y;
      EXPECT_EQ(pixels[y * stride + x * 3 + 2], 7);
      EXPECT_EQ(alpha[y * w + x], 10 * sy + sx);
    }
    for (int b = w * 3; b < stride; ++b) EXPECT_EQ(pixels[y * stride + b], 0xAB) << "padding";
  }
}

// Stored picture:  (0,0) (1,0) (2,0)
//                  (0,1) (1,1) (2,1)
INSTANTIATE_TEST_SUITE_P(
    AllEight, ApplyOrientationTest,
    ::testing::Values(
        OrientCase{1, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        OrientCase{2, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},  // mirrored
        OrientCase{3, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},  // 180 degrees
        OrientCase{4, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},  // upside down
        OrientCase{5, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},  // transposed
        // Turned clockwise: the stored bottom-left corner comes to the top left.
        OrientCase{6, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        OrientCase{7, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
        // Turned anticlockwise: the stored top-right corner comes to the top left.
        OrientCase{8, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}}));

TEST(ExifTest, CopiesPicturesAsTheyAreForUnknownOrientations) {
  for (int o : {0, 1, 9, -3}) {
    const Bytes stored = NumberedPixels();
    Bytes out(stored.size(), 0xEE);
    TurnUpright(o, {stored.data(), 3, 2, kStoredStride, 3}, out.data(), kStoredStride);
    EXPECT_EQ(out, stored) << o;
  }
}

}  // namespace
}  // namespace velora::exif
