// Dr. Halo pictures: a CUT file of colour indices (a 6-byte header of width and height,
// then for each line its length in a word and runs: a byte with its top bit set repeats
// the next byte, clear copies that many bytes, a zero ends the line) and the palette in a
// PAL file of the same name beside it ("AH", the largest value of each colour, then
// triples of words in blocks of 512 bytes that no triple straddles). Without a palette
// the indices are shown as grey levels from black to white over the indices used.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// The palette file beside `path`: its name with ".pal" (or ".PAL") for the extension.
std::optional<Palette> ReadPalette(std::string_view path) {
  const auto base = files::U8Path(path);
  for (const char* ext : {".pal", ".PAL", ".Pal"}) {
    auto name = base;
    name.replace_extension(ext);
    std::ifstream in(name, std::ios::binary);
    if (!in) continue;
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (b.size() < 40 || b[0] != 'A' || b[1] != 'H') continue;
    const auto le16 = [&](std::size_t at) { return unsigned(b[at] | (b[at + 1] << 8)); };
    const unsigned max_index = le16(12);
    const unsigned max[3] = {std::max(1u, le16(14)), std::max(1u, le16(16)),
                             std::max(1u, le16(18))};
    Palette p{};
    std::size_t at = 40;
    for (unsigned i = 0; i <= std::min(max_index, 255u); ++i) {
      if (at % 512 > 512 - 6) at += 512 - at % 512;  // triples do not straddle blocks
      if (at + 6 > b.size()) break;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = std::min(le16(at + 2 * c), max[c]);
        p[i][c] = static_cast<std::uint8_t>((v * 255 + max[c] / 2) / max[c]);
      }
      at += 6;
    }
    return p;
  }
  return std::nullopt;
}

// One line's runs into `row` (the rest left 0); false when the file ends first. The
// line's length in its first word is not needed: its runs end with a zero byte.
bool ReadLine(PictureReader& r, std::vector<std::uint8_t>& row) {
  r.Skip(2);
  std::size_t x = 0;
  std::fill(row.begin(), row.end(), 0);
  for (int c = r.Byte(); c > 0; c = r.Byte()) {
    const unsigned n = c & 0x7F;
    if (c & 0x80) {
      const std::uint8_t v = r.U8();
      for (unsigned i = 0; i < n; ++i, ++x) {
        if (x < row.size()) row[x] = v;
      }
    } else {
      for (unsigned i = 0; i < n; ++i, ++x) {
        const std::uint8_t v = r.U8();
        if (x < row.size()) row[x] = v;
      }
    }
  }
  return !r.Ended();
}

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  const std::int32_t width = r.Le16(), height = r.Le16();
  r.Skip(2);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  std::optional<Palette> palette = ReadPalette(file.Path());
  if (!palette) {
    // Grey levels over the indices used: a first pass finds the largest.
    unsigned largest = 1;
    for (std::int32_t y = 0; y < height && ReadLine(r, row); ++y) {
      largest = std::max<unsigned>(largest, *std::max_element(row.begin(), row.end()));
      if ((y & 255) == 0 && DecodeTimeIsUp(limits)) return TookTooLong(limits);
    }
    palette.emplace();
    for (unsigned i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(std::min(255u, (i * 255 + largest / 2) / largest));
      (*palette)[i] = {v, v, v};
    }
    r.Seek(6);
  }
  BandedRows rows(sink, limits, width, height, false);
  for (std::int32_t y = 0; y < height; ++y) {
    if (!ReadLine(r, row)) break;
    std::uint8_t* out = rows.Pixels();
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      const auto& c = (*palette)[row[x]];
      out[0] = c[2];
      out[1] = c[1];
      out[2] = c[0];
    }
    if (!rows.Done()) break;
  }
  return rows.Result("damaged picture: the Dr. Halo picture is cut off");
}

}  // namespace

CodecAnswer DecodeHalo(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                       PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
