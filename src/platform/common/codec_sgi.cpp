// SGI images: a 512-byte header, then each channel's rows from the bottom up, stored
// verbatim or in runs (a count byte or word: its top bit set, that many values follow;
// clear, the next value repeats that many times; zero ends the row) found through a
// table of every row's offset. Each output row reads its channels' rows where they lie.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  r.Skip(2);
  const bool runs = r.U8() == 1;
  const unsigned bytes = r.U8();
  const unsigned dimension = r.Be16();
  const std::int32_t width = r.Be16();
  const std::int32_t height = dimension >= 2 ? r.Be16() : (r.Be16(), 1);
  const unsigned channels = dimension == 3 ? r.Be16() : (r.Be16(), 1);
  r.Seek(104);
  if (r.Be32() != 0) return Refused("SGI pictures with a colour map are not supported");
  // Grey, grey and alpha, colour, colour and alpha; further channels are not shown.
  const unsigned used = std::min(channels, 4u);
  const bool alpha = used == 2 || used == 4;

  // Where each used channel's rows lie (runs: from the table of offsets).
  std::vector<std::uint32_t> offsets;
  if (runs) {
    const std::size_t count = static_cast<std::size_t>(height) * channels;
    if (r.Size() < 512 + 8 * static_cast<std::uint64_t>(count)) {
      return Refused("damaged picture: the SGI picture's table of rows is cut off");
    }
    offsets.resize(static_cast<std::size_t>(height) * used);
    r.Seek(512);
    for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = r.Be32();
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes;
  std::vector<std::uint8_t> raw(row_bytes);
  std::vector<std::vector<std::uint8_t>> planes(used, std::vector<std::uint8_t>(width));

  // One stored row of a channel into `plane`, as bytes (two-byte samples by their top byte
  // rounded); false when the file ends first.
  const auto read_row = [&](unsigned channel, std::int32_t row, std::uint8_t* plane) {
    if (!runs) {
      r.Seek(512 + (static_cast<std::uint64_t>(channel) * height + row) * row_bytes);
      r.Read(raw.data(), raw.size());
    } else {
      r.Seek(offsets[static_cast<std::size_t>(channel) * height + row]);
      std::size_t at = 0;
      while (at < row_bytes) {
        const unsigned count = bytes == 2 ? r.Be16() : r.U8();
        if (r.Ended()) return false;
        const unsigned n = count & 0x7F;
        if (n == 0) break;
        const std::size_t take = std::min<std::size_t>(n * bytes, row_bytes - at);
        if (count & 0x80) {
          r.Read(raw.data() + at, take);
          r.Skip(n * bytes - take);
        } else {
          std::uint8_t value[2] = {r.U8(), bytes == 2 ? r.U8() : std::uint8_t{0}};
          for (std::size_t i = 0; i < take; i += bytes) {
            raw[at + i] = value[0];
            if (bytes == 2) raw[at + i + 1] = value[1];
          }
        }
        at += take;
      }
      std::fill(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.end(), 0);
    }
    for (std::int32_t x = 0; x < width; ++x) {
      plane[x] = bytes == 2 ? static_cast<std::uint8_t>(std::min(
                                  255u, ((unsigned{raw[2 * x]} << 8 | raw[2 * x + 1]) + 128) / 257))
                            : raw[x];
    }
    return !r.Ended();
  };

  BandedRows out(sink, limits, width, height, alpha);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t row = height - 1 - y;
    bool whole = true;
    for (unsigned c = 0; c < used && whole; ++c) whole = read_row(c, row, planes[c].data());
    if (!whole) break;
    std::uint8_t* px = out.Pixels();
    std::uint8_t* a = out.Alpha();
    const bool colour = used >= 3;
    for (std::int32_t x = 0; x < width; ++x, px += 3) {
      px[2] = planes[0][x];
      px[1] = planes[colour ? 1 : 0][x];
      px[0] = planes[colour ? 2 : 0][x];
      if (a != nullptr) a[x] = planes[used - 1][x];
    }
    if (!out.Done()) break;
  }
  return out.Result("damaged picture: the SGI picture's rows are cut off");
}

}  // namespace

CodecAnswer DecodeSgi(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
