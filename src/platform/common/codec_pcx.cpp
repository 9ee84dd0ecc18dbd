// PCX pictures: rows of planes coded in runs (a byte with the two top bits set repeats
// the next byte up to 63 times), top to bottom; a 16-colour palette in the header, a
// 256-colour one after the rows.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  std::array<std::uint8_t, 128> header{};
  r.Read(header.data(), header.size());
  const auto le16 = [&](std::size_t at) { return header[at] | (header[at + 1] << 8); };
  const unsigned bits = header[3], planes = header[65];
  const std::int32_t width = le16(8) - le16(4) + 1;
  const std::int32_t height = le16(10) - le16(6) + 1;
  // Each plane's line holds at least the picture's width, whatever the header says.
  const std::size_t line =
      std::max<std::size_t>(le16(66), (static_cast<std::size_t>(width) * bits + 7) / 8);
  const bool indexed = planes == 1 || (bits == 1 && planes <= 4);
  if (!indexed && !(bits == 8 && (planes == 3 || planes == 4))) {
    return Refused("damaged picture: a PCX picture of " + std::to_string(planes) + " planes of " +
                   std::to_string(bits) + " bits");
  }

  std::vector<Rgb> palette(256, Rgb{0, 0, 0});
  if (indexed) {
    const unsigned colour_bits = bits * planes;
    if (colour_bits == 1) {
      palette[0] = {0, 0, 0};
      palette[1] = {255, 255, 255};
    } else if (colour_bits <= 4) {
      for (unsigned i = 0; i < 16; ++i) {
        palette[i] = {header[16 + 3 * i], header[17 + 3 * i], header[18 + 3 * i]};
      }
      // A 4-colour picture whose header leaves its colours empty: the colour card's first
      // palette (black, cyan, magenta, white).
      if (colour_bits == 2 && std::all_of(header.begin() + 16, header.begin() + 28,
                                          [](std::uint8_t b) { return b == 0; })) {
        palette[1] = {0, 170, 170};
        palette[2] = {170, 0, 170};
        palette[3] = {255, 255, 255};
      }
    } else {
      // The 256 colours after a byte 12 at the end of the file; grey levels without them.
      for (unsigned i = 0; i < 256; ++i) {
        palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                      static_cast<std::uint8_t>(i)};
      }
      if (r.Size() >= 128 + 769) {
        r.Seek(r.Size() - 769);
        if (r.U8() == 12) {
          for (Rgb& c : palette) r.Read(c.data(), 3);
        }
        r.Seek(128);
      }
    }
  }

  const bool alpha = !indexed && planes == 4;
  std::vector<std::uint8_t> scan(line * planes);
  BandedRows rows(sink, limits, width, height, alpha);
  unsigned run = 0;
  std::uint8_t value = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    // Runs may go on from one line into the next.
    for (std::uint8_t& b : scan) {
      if (run == 0) {
        const int c = r.Byte();
        if (c < 0) break;
        if ((c & 0xC0) == 0xC0) {
          run = c & 0x3F;
          value = r.U8();
          if (run == 0) continue;
        } else {
          run = 1;
          value = static_cast<std::uint8_t>(c);
        }
      }
      b = value;
      --run;
    }
    if (r.Ended()) break;
    std::uint8_t* out = rows.Pixels();
    std::uint8_t* a = rows.Alpha();
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      if (indexed) {
        unsigned index = 0;
        for (unsigned p = 0; p < planes; ++p) {
          const std::uint8_t* plane = scan.data() + p * line;
          const unsigned at = static_cast<unsigned>(x) * bits;
          const unsigned v = (plane[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
          index |= v << (p * bits);
        }
        const Rgb& c = palette[index & 255];
        out[0] = c[2];
        out[1] = c[1];
        out[2] = c[0];
      } else {
        out[0] = scan[2 * line + x];
        out[1] = scan[line + x];
        out[2] = scan[x];
        if (a != nullptr) a[x] = scan[3 * line + x];
      }
    }
    if (!rows.Done()) break;
  }
  return rows.Result("damaged picture: the PCX picture's rows are cut off");
}

}  // namespace

CodecAnswer DecodePcx(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
