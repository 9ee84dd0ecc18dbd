// Targa pictures. Rows are stored from the bottom up unless the header says otherwise;
// a stored picture's rows are found by their place, and run-length rows (whose packets
// may run on from one row into the next) by an index of where each row starts, made in
// a first pass over the packets, so no picture is ever held whole.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

struct TgaHeader {
  unsigned id_length = 0;
  unsigned map_type = 0;
  unsigned type = 0;
  unsigned map_first = 0;
  unsigned map_length = 0;
  unsigned map_bits = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  unsigned depth = 0;
  unsigned descriptor = 0;

  bool Runs() const { return type >= 9; }
  bool Mapped() const { return (type & 7) == 1; }
  bool Grey() const { return (type & 7) == 3; }
  unsigned PixelBytes() const { return (depth + 7) / 8; }
  unsigned AttributeBits() const { return descriptor & 15; }
  bool TopFirst() const { return (descriptor & 0x20) != 0; }
  bool RightFirst() const { return (descriptor & 0x10) != 0; }
};

using Bgra = std::array<std::uint8_t, 4>;

// A colour of 15 or 16 bits (5 each, the top bit the attribute), 24 or 32 bits as stored:
// blue, green, red (and alpha) bytes; the alpha only where the picture has one.
Bgra Colour(const std::uint8_t* p, unsigned bits, bool alpha) {
  if (bits <= 16) {
    const unsigned v = p[0] | (p[1] << 8);
    const auto five = [](unsigned x) { return static_cast<std::uint8_t>((x << 3) | (x >> 2)); };
    return {five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31),
            static_cast<std::uint8_t>(alpha && bits == 16 && (v & 0x8000) == 0 ? 0 : 255)};
  }
  return {p[0], p[1], p[2], static_cast<std::uint8_t>(alpha && bits == 32 ? p[3] : 255)};
}

// Where a row begins in run-length data: the file position of the packet to read next,
// and the pixels still to come of a packet the row starts inside (for a run, its value).
struct RowStart {
  std::uint64_t at = 0;
  std::uint32_t run_left = 0;
  std::uint32_t raw_left = 0;
  std::array<std::uint8_t, 4> run_value{};
};

class TgaDecoder {
 public:
  TgaDecoder(PictureSource& file, const DecodeLimits& limits) : r_(file), limits_(limits) {}

  DecodeResult Decode(PictureRowSink& sink) {
    TgaHeader& h = h_;
    h.id_length = r_.U8();
    h.map_type = r_.U8();
    h.type = r_.U8();
    h.map_first = r_.Le16();
    h.map_length = r_.Le16();
    h.map_bits = r_.U8();
    r_.Skip(4);  // the origin on the screen
    h.width = r_.Le16();
    h.height = r_.Le16();
    h.depth = r_.U8();
    h.descriptor = r_.U8();
    r_.Skip(h.id_length);
    // Alpha where the pixels (or the map's colours) carry attribute bits.
    const unsigned colour_bits = h.Mapped() ? h.map_bits : h.depth;
    alpha_ = h.AttributeBits() > 0 &&
             (colour_bits == 32 || colour_bits == 16 || (h.Grey() && h.depth == 16));
    if (h.map_type == 1) {
      const unsigned entry = (h.map_bits + 7) / 8;
      std::vector<std::uint8_t> raw(static_cast<std::size_t>(h.map_length) * entry);
      r_.Read(raw.data(), raw.size());
      if (h.Mapped()) {
        map_.assign(h.map_first + h.map_length, Bgra{0, 0, 0, 255});
        for (unsigned i = 0; i < h.map_length; ++i) {
          map_[h.map_first + i] = Colour(raw.data() + i * entry, h.map_bits, alpha_);
        }
      }
    }
    if (r_.Ended()) return Refused("damaged picture: the Targa colour map is cut off");
    pixel_bytes_ = h.PixelBytes();
    data_at_ = r_.Tell();
    if (h.Runs() && !IndexRows()) {
      if (DecodeTimeIsUp(limits_)) return TookTooLong(limits_);
      return Refused("damaged picture: the Targa picture's packets end before its rows");
    }
    stored_.resize(static_cast<std::size_t>(h.width) * pixel_bytes_);
    BandedRows rows(sink, limits_, h.width, h.height, alpha_);
    for (std::int32_t y = 0; y < h.height; ++y) {
      ReadStoredRow(h.TopFirst() ? y : h.height - 1 - y);
      if (r_.Ended()) break;
      Convert(rows.Pixels(), rows.Alpha());
      if (!rows.Done()) break;
    }
    return rows.Result("damaged picture: the Targa picture's rows are cut off");
  }

 private:
  // One pass over the packets, noting where each stored row starts.
  bool IndexRows() {
    const std::uint64_t pixels_per_row = static_cast<std::uint64_t>(h_.width);
    starts_.resize(static_cast<std::size_t>(h_.height));
    std::uint64_t row_left = 0;
    std::size_t row = 0;
    RowStart here{r_.Tell()};
    while (row < starts_.size()) {
      if (row_left == 0) {
        starts_[row++] = here;
        row_left = pixels_per_row;
        if ((row & 1023) == 0 && DecodeTimeIsUp(limits_)) return false;
        continue;
      }
      if (here.run_left > 0 || here.raw_left > 0) {
        std::uint32_t& left = here.run_left > 0 ? here.run_left : here.raw_left;
        const std::uint64_t n = std::min<std::uint64_t>(left, row_left);
        if (here.raw_left > 0) r_.Skip(n * pixel_bytes_);
        left -= static_cast<std::uint32_t>(n);
        row_left -= n;
        here.at = r_.Tell();
        continue;
      }
      const int packet = r_.Byte();
      if (packet < 0) return false;
      if (packet & 0x80) {
        here.run_left = (packet & 0x7F) + 1;
        r_.Read(here.run_value.data(), pixel_bytes_);
      } else {
        here.raw_left = packet + 1;
      }
      here.at = r_.Tell();
      if (r_.Ended()) return false;
    }
    return true;
  }

  // The stored row `row` (0 the first in the file) into stored_, in the file's order.
  void ReadStoredRow(std::int32_t row) {
    if (!h_.Runs()) {
      r_.Seek(data_at_ + static_cast<std::uint64_t>(row) * stored_.size());
      r_.Read(stored_.data(), stored_.size());
      return;
    }
    RowStart s = starts_[static_cast<std::size_t>(row)];
    r_.Seek(s.at);
    std::uint8_t* out = stored_.data();
    std::uint8_t* const end = out + stored_.size();
    while (out < end && !r_.Ended()) {
      if (s.run_left > 0) {
        for (; s.run_left > 0 && out < end; --s.run_left, out += pixel_bytes_) {
          std::copy_n(s.run_value.data(), pixel_bytes_, out);
        }
      } else if (s.raw_left > 0) {
        const std::size_t n = std::min<std::size_t>(s.raw_left, (end - out) / pixel_bytes_);
        r_.Read(out, n * pixel_bytes_);
        out += n * pixel_bytes_;
        s.raw_left -= static_cast<std::uint32_t>(n);
      } else {
        const int packet = r_.Byte();
        if (packet < 0) return;
        if (packet & 0x80) {
          s.run_left = (packet & 0x7F) + 1;
          r_.Read(s.run_value.data(), pixel_bytes_);
        } else {
          s.raw_left = packet + 1;
        }
      }
    }
  }

  void Convert(std::uint8_t* bgr, std::uint8_t* alpha) const {
    const std::int32_t w = h_.width;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t from = h_.RightFirst() ? w - 1 - x : x;
      const std::uint8_t* p = stored_.data() + static_cast<std::size_t>(from) * pixel_bytes_;
      Bgra c;
      if (h_.Mapped()) {
        const unsigned index = pixel_bytes_ == 1 ? p[0] : p[0] | (p[1] << 8);
        c = index < map_.size() ? map_[index] : Bgra{0, 0, 0, 255};
      } else if (h_.Grey()) {
        c = {p[0], p[0], p[0], static_cast<std::uint8_t>(alpha_ ? p[1] : 255)};
      } else {
        c = Colour(p, h_.depth, alpha_);
      }
      bgr[3 * x] = c[0];
      bgr[3 * x + 1] = c[1];
      bgr[3 * x + 2] = c[2];
      if (alpha != nullptr) alpha[x] = c[3];
    }
  }

  PictureReader r_;
  const DecodeLimits& limits_;
  TgaHeader h_;
  bool alpha_ = false;
  unsigned pixel_bytes_ = 1;
  std::uint64_t data_at_ = 0;
  std::vector<Bgra> map_;
  std::vector<RowStart> starts_;
  std::vector<std::uint8_t> stored_;
};

}  // namespace

CodecAnswer DecodeTga(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink) {
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) {
    TgaDecoder decoder(file, limits);
    return decoder.Decode(rows);
  });
}

}  // namespace velora::platform
