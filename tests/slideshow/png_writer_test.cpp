// Tests of the PNG encoder, checked by decoding and by the chunk CRCs.
#include "slideshow/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef VELORA_NATIVE_PNG_DECODER
#include "platform/posix/pictures/posix_pictures.h"
#endif

namespace velora::slideshow {
namespace {

using transitions::Bitmap;

// The CRC of the PNG format (ISO 3309 polynomial, reflected), computed bit by bit.
std::uint32_t BitwiseCrc(const std::uint8_t* p, std::size_t n) {
  // The register starts at all ones, so zero bytes at the front of the data change the result too,
  // and it is inverted at the end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Reads four bytes with the most significant first, as PNG stores lengths, sizes and CRCs: 00 00
// 01 02 gives 258. It goes through unsigned bytes because a plain char of 0x80 or more may be
// negative. Nothing is checked here, so callers make sure that at + 4 stays within the string.
std::uint32_t U32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A PNG file taken apart and decoded with this test's own reader.
struct ReadPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::string> chunk_types;
  std::string ihdr;
  std::vector<std::uint8_t> filters;                 // the filter type of each row
  // Each entry has 3 * width bytes; the filter byte in front of the row is kept in filters
  // instead.
  std::vector<std::vector<std::uint8_t>> residuals;  // the filtered bytes of each row
  std::vector<std::uint8_t> rgb;                     // unfiltered, rows unpadded
};

// Takes the neighbour closest to a + b - c, where a is left, b above and c above left. Ties go to
// a, then b, and the encoder must break them the same way. With a=10, b=20, c=12, p is 18, the
// distances are 8, 2 and 6, and b wins.
int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Returns void because the ASSERT macros leave the function on failure. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE, or they would go on with a half-filled result. The decoding assumes
// three bytes per pixel and no interlacing; the caller compares the header bytes that say so.
void Parse(const std::string& png, ReadPng& out) {
  ASSERT_GE(png.size(), 8u);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  std::size_t at = 8;
  while (at < png.size()) {
    // A chunk has 12 bytes besides its data: length, type and CRC of 4 each. This check must come
    // before the length is read, and the next one before the data is.
    ASSERT_LE(at + 12, png.size());
    const std::uint32_t len = U32(png, at);
    ASSERT_LE(at + 12 + len, png.size());
    const std::string type = png.substr(at + 4, 4);
    const auto* typed = reinterpret_cast<const std::uint8_t*>(png.data() + at + 4);
    // The CRC covers the type and the data but not the length, hence 4 + len bytes from the type
    // on. It is stored right after the data.
    EXPECT_EQ(U32(png, at + 8 + len), BitwiseCrc(typed, 4 + len)) << "CRC of " << type;
    out.chunk_types.push_back(type);
    if (type == "IHDR") out.ihdr = png.substr(at + 8, len);
    // The data of all IDAT chunks forms one zlib stream that may be cut anywhere, so the pieces
    // are joined before inflating.
    if (type == "IDAT") idat += png.substr(at + 8, len);
    at += 12 + len;
  }
  ASSERT_EQ(out.ihdr.size(), 13u);
  out.width = U32(out.ihdr, 0);
  out.height = U32(out.ihdr, 4);
  const std::size_t row = 3 * std::size_t{out.width};
  // One filter byte precedes each row: 37 x 23 pixels need (111 + 1) * 23 = 2576 bytes.
  std::vector<std::uint8_t> raw((row + 1) * out.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                       static_cast<uLong>(idat.size())),
            Z_OK);
  // A stream that holds too little still inflates with Z_OK, so only the size reported back shows
  // it.
  ASSERT_EQ(raw_size, raw.size());
  out.rgb.assign(row * out.height, 0);
  for (std::size_t y = 0; y < out.height; ++y) {
    const std::uint8_t f = raw[y * (row + 1)];
    out.filters.push_back(f);
    out.residuals.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(y * (row + 1) + 1),
                               raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * (row + 1)));
    const std::uint8_t* in = &raw[y * (row + 1) + 1];
    std::uint8_t* cur = &out.rgb[y * row];
    const std::uint8_t* up = y ? &out.rgb[(y - 1) * row] : nullptr;
    for (std::size_t i = 0; i < row; ++i) {
      // Three bytes back is the same channel of the pixel to the left. Neighbours outside the
      // picture count as 0. They are read from the decoded bytes, so rows must be undone from the
      // top and bytes from the left.
      const int a = i >= 3 ? cur[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int pred = 0;
      switch (f) {
        case 0:
          pred = 0;
          break;
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4:
          pred = PaethPredictor(a, b, c);
          break;
        default:
          FAIL() << "filter type " << int{f};
      }
      // The sum wraps modulo 256 as the format requires: a residual of 250 on a prediction of 10
      // gives 4.
      cur[i] = static_cast<std::uint8_t>(in[i] + pred);
    }
  }
}

// One test picture. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct Picture {
  const char* name;
  std::int32_t w, h;
  // Blue, green, red of a pixel.
  std::function<std::uint32_t(std::int32_t x, std::int32_t y)> bgr;
};

// Scatters the bits of v, so neighbouring inputs give unrelated colours, yet the same ones on each
// run. The products wrap, which is well defined for unsigned numbers.
std::uint32_t Hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// PredictableRowsLeaveZeroResiduals picks "columns" and "bands" by name, so renaming one here
// silently drops it from that test.
const Picture kPictures[] = {
    {"noise", 37, 23,
     [](auto x, auto y) { return Hash(static_cast<std::uint32_t>(y * 1000 + x)); }},
    {"one_pixel", 1, 1, [](auto, auto) { return 0x123456u; }},
    {"one_column", 1, 9, [](auto, auto y) { return Hash(static_cast<std::uint32_t>(y)); }},
    {"gradient", 255, 17,
     [](auto x, auto y) {
       // Blue reaches 254 and green 240, so neither spills into the next channel. Red is masked
       // because x + y reaches 270, which becomes 14.
       return static_cast<std::uint32_t>(x | (y * 15) << 8 | ((x + y) & 0xFF) << 16);
     }},
    // Every row the same: all rows after the first are best predicted from above.
    {"columns", 50, 20, [](auto x, auto) { return Hash(static_cast<std::uint32_t>(x)); }},
    // Every row one colour: best predicted from the left.
    {"bands", 50, 20, [](auto, auto y) { return Hash(static_cast<std::uint32_t>(y + 7)); }},
};

Bitmap Make(const Picture& p) {
  Bitmap b(p.w, p.h);
  for (std::int32_t y = 0; y < p.h; ++y)
    for (std::int32_t x = 0; x < p.w; ++x) {
      const std::uint32_t c = p.bgr(x, y);
      std::uint8_t* px = b.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(c & 0xFF);
      px[1] = static_cast<std::uint8_t>(c >> 8 & 0xFF);
      px[2] = static_cast<std::uint8_t>(c >> 16 & 0xFF);
    }
  return b;
}

class PngWriterTest : public ::testing::TestWithParam<Picture> {};

TEST_P(PngWriterTest, DecodesBackToTheSamePixels) {
  const Bitmap b = Make(GetParam());
  ReadPng png;
  ASSERT_NO_FATAL_FAILURE(Parse(EncodePng(b.View()), png));
  ASSERT_EQ(png.chunk_types.front(), "IHDR");
  ASSERT_EQ(png.chunk_types.back(), "IEND");
  EXPECT_EQ(png.width, static_cast<std::uint32_t>(b.Width()));
  EXPECT_EQ(png.height, static_cast<std::uint32_t>(b.Height()));
  // 8 bits per channel, truecolour, deflate, adaptive filtering, no interlace.
  EXPECT_EQ(png.ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
  for (std::int32_t y = 0; y < b.Height(); ++y)
    for (std::int32_t x = 0; x < b.Width(); ++x) {
      const std::uint8_t* s = b.Row(y) + 3 * x;
      const std::uint8_t* d = &png.rgb[(static_cast<std::size_t>(y) * b.Width() + x) * 3];
      // The bitmap stores blue first and PNG red first, so the indices run in opposite directions.
      // The single pixel 0x123456 is 56 34 12 in the bitmap and 12 34 56 in the file.
      ASSERT_EQ((std::vector<int>{d[0], d[1], d[2]}), (std::vector<int>{s[2], s[1], s[0]}))
          << "pixel " << x << "," << y;
    }
}

#ifdef VELORA_NATIVE_PNG_DECODER
// The platform's decoder reads the file the writer wrote.
TEST_P(PngWriterTest, ThePlatformDecoderReadsTheFile) {
  const Bitmap b = Make(GetParam());
  const auto path = std::filesystem::temp_directory_path() /
                    ("velora-png-" + std::to_string(std::random_device{}()) + ".png");
  std::string error;
  ASSERT_TRUE(WritePng(path.string(), b.View(), &error)) << error;
  auto decoder = platform::posix::CreatePosixPictureDecoder();
  const platform::DecodeResult r = decoder->Decode(path.string(), {});
  // Removed before the result is checked, since a failing ASSERT would return and leave the file
  // behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture.format, "png");
  ASSERT_EQ(r.picture.width, b.Width());
  ASSERT_EQ(r.picture.height, b.Height());
  EXPECT_TRUE(r.picture.alpha.empty());
  for (std::int32_t y = 0; y < b.Height(); ++y)
    for (std::int32_t x = 0; x < 3 * b.Width(); ++x)
      ASSERT_EQ(r.picture.pixels[static_cast<std::size_t>(y) * r.picture.stride + x], b.Row(y)[x])
          << "byte " << x << " of row " << y;
}
#endif

INSTANTIATE_TEST_SUITE_P(Pictures, PngWriterTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows that repeat the row above, or repeat their first pixel, are filtered so that
// everything predictable leaves a zero residual (a filter was chosen per row, not None).
TEST(PngWriterFilters, PredictableRowsLeaveZeroResiduals) {
  for (const Picture& p : kPictures) {
    const std::string name = p.name;
    if (name != "columns" && name != "bands") continue;
    ReadPng png;
    ASSERT_NO_FATAL_FAILURE(Parse(EncodePng(Make(p).View()), png));
    // The first row is left out because it has no row above to be predicted from.
    for (std::size_t y = 1; y < png.residuals.size(); ++y) {
      EXPECT_NE(png.filters[y], 0) << name << " row " << y;
      // The first pixel of a band has no left neighbour and differs from the row above, so its
      // three bytes may leave a residual.
      const std::size_t from = name == "columns" ? 0 : 3;  // bands: all but the first pixel
      for (std::size_t i = from; i < png.residuals[y].size(); ++i)
        ASSERT_EQ(png.residuals[y][i], 0) << name << " row " << y << " byte " << i;
    }
  }
}

TEST(PngWriterFiles, RefusesAnEmptyFrameAndAnUnwritablePath) {
  std::string error;
  EXPECT_TRUE(EncodePng(Bitmap().View()).empty());
  EXPECT_FALSE(WritePng("unused.png", Bitmap().View(), &error));
  EXPECT_FALSE(error.empty());
  const Bitmap b(4, 4);
  const auto missing =
      std::filesystem::temp_directory_path() / "velora-no-such-folder-4711" / "x.png";
  // Cleared so that the message of the refused empty frame cannot satisfy the check below. The 4 x
  // 4 bitmap is a valid frame, which leaves the path as the reason to fail.
  error.clear();
  EXPECT_FALSE(WritePng(missing.string(), b.View(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velora::slideshow
