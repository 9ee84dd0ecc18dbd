// The EXIF reader: orientation from TIFF, JPEG and HEIF blocks, and the turn upright.
#include "common/exif.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velora::exif {
namespace {

// Reads numbers of one byte order from a bounded block; every read is checked.
class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> data, bool little) : data_(data), little_(little) {}

  // Subtracts rather than adds, so a huge offset cannot wrap around and pass: with 12 bytes of
  // data, offset 10 and size 4, the last test is 4 <= 2 and fails.
  bool Has(std::size_t offset, std::size_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  // The read methods check nothing themselves; the caller must first have asked Has or know the
  // range from the size of the data.
  std::uint16_t U16(std::size_t offset) const {
    const std::uint8_t* p = data_.data() + offset;
    return little_ ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                   : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::uint32_t U32(std::size_t offset) const {
    const std::uint8_t* p = data_.data() + offset;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // Takes the most significant byte first in either order, so little-endian 08 00 00 00 is
      // read from p[3] down to p[0] and gives 8.
      const std::uint32_t b = p[little_ ? 3 - i : i];
      v = (v << 8) | b;
    }
    return v;
  }
  std::uint8_t U8(std::size_t offset) const { return data_[offset]; }

 private:
  std::span<const std::uint8_t> data_;
  bool little_;
};

constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::size_t kEntrySize = 12;

}  // namespace

std::optional<std::uint32_t> ReadTiffIfd0Value(std::span<const std::uint8_t> tiff,
                                               std::uint16_t tag) {
  // These eight bytes hold the order mark, the number 42 and the directory offset, so the fixed
  // reads below need no further check.
  if (tiff.size() < 8) return std::nullopt;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return std::nullopt;
  }
  const TiffReader r(tiff, little);
  if (r.U16(2) != 42) return std::nullopt;
  const std::size_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return std::nullopt;
  const std::size_t count = r.U16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries follow the two-byte count: with the directory at 8, entry 1 starts at 8 + 2 + 12 =
    // 22.
    const std::size_t entry = ifd + 2 + i * kEntrySize;
    if (!r.Has(entry, kEntrySize)) return std::nullopt;
    if (r.U16(entry) != tag) continue;
    const std::uint16_t type = r.U16(entry + 2);
    const std::uint32_t values = r.U32(entry + 4);
    std::size_t size = 0;
    if (type == kTypeByte) {
      size = 1;
    } else if (type == kTypeShort) {
      size = 2;
    } else if (type == kTypeLong) {
      size = 4;
    } else {
      return std::nullopt;
    }
    if (values == 0) return std::nullopt;
    // Values of up to four bytes in all sit in the entry itself; larger ones elsewhere.
    std::size_t at = entry + 8;
    // The product is taken in 64 bits, as 0x40000000 longs would wrap to 0 in 32 bits and seem to
    // fit. Two shorts make 4 bytes and stay in the entry; three make 6 and are reached through the
    // offset.
    if (std::uint64_t{values} * size > 4) {
      at = r.U32(entry + 8);
      if (!r.Has(at, size)) return std::nullopt;
    }
    if (size == 1) return r.U8(at);
    // A short in the entry fills its first two bytes, so it must be read at its own width:
    // big-endian 00 06 00 00 is 6 as a short but 0x00060000 as a long.
    if (size == 2) return r.U16(at);
    return r.U32(at);
  }
  return std::nullopt;
}

std::optional<int> ReadExifOrientation(std::span<const std::uint8_t> tiff) {
  const auto value = ReadTiffIfd0Value(tiff, 0x0112);
  if (!value || *value < 1 || *value > 8) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> ReadJpegOrientation(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos < jpeg.size()) {
    if (jpeg[pos] != 0xFF) return std::nullopt;            // not at a marker: malformed
    while (pos < jpeg.size() && jpeg[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= jpeg.size()) return std::nullopt;
    const std::uint8_t marker = jpeg[pos++];
    // What follows the start of scan is compressed data, not a chain of segments, so the walk
    // cannot go on past it.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (jpeg.size() - pos < 2) return std::nullopt;
    const std::size_t length = (std::size_t{jpeg[pos]} << 8) | jpeg[pos + 1];
    // The length counts its own two bytes, so a value below 2 would make body_size wrap; a length
    // of 16 leaves a body of 14.
    if (length < 2 || length > jpeg.size() - pos) return std::nullopt;
    const std::size_t body = pos + 2;
    const std::size_t body_size = length - 2;
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && body_size >= sizeof kExif &&
        std::equal(std::begin(kExif), std::end(kExif), jpeg.begin() + body)) {
      // The first Exif segment decides: when it holds no usable orientation, the answer is nullopt
      // and later segments are not tried.
      return ReadExifOrientation(jpeg.subspan(body + sizeof kExif, body_size - sizeof kExif));
    }
    pos += length;
  }
  return std::nullopt;
}

std::optional<int> ReadHeifExifOrientation(std::span<const std::uint8_t> block) {
  if (block.size() < 4) return std::nullopt;
  const std::size_t offset = (std::size_t{block[0]} << 24) | (std::size_t{block[1]} << 16) |
                             (std::size_t{block[2]} << 8) | block[3];
  // With at least 4 bytes present the subtraction cannot wrap. An offset equal to the rest leaves
  // an empty block, which the TIFF reader turns down.
  if (offset > block.size() - 4) return std::nullopt;
  return ReadExifOrientation(block.subspan(4 + offset));
}

namespace {

// Calls `visit(type, body)` for each box of an ISO base media structure, stopping at the
// first malformed one or when `visit` answers true; answers whether one did.
template <typename Visit>
bool ForEachBox(std::span<const std::uint8_t> data, Visit visit) {
  std::size_t pos = 0;
  // pos cannot pass the end, since a box is checked against what is left before it is skipped; a
  // tail under 8 bytes is ignored.
  while (data.size() - pos >= 8) {
    const std::uint8_t* p = data.data() + pos;
    std::uint64_t size = (std::uint64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    std::size_t header = 8;
    if (size == 1) {  // 64-bit size after the type
      if (data.size() - pos < 16) return false;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | p[i];
      header = 16;
    } else if (size == 0) {  // to the end
      size = data.size() - pos;
    }
    // A size below the header would wrap the body length, and a 64-bit size of 0 would keep the
    // loop in place; past this test each round moves on by at least 8 bytes.
    if (size < header || size > data.size() - pos) return false;
    const std::string_view type(reinterpret_cast<const char*>(p + 4), 4);
    if (visit(type, data.subspan(pos + header, static_cast<std::size_t>(size) - header))) {
      return true;
    }
    pos += static_cast<std::size_t>(size);
  }
  return false;
}

}  // namespace

// Descends one level per lambda. A false answer moves on to the next sibling box, and a true one
// from the innermost level stops the walks at every level.
bool HeifHasTransformations(std::span<const std::uint8_t> file) {
  return ForEachBox(file, [](std::string_view type, std::span<const std::uint8_t> meta) {
    if (type != "meta" || meta.size() < 4) return false;
    // "meta" is a full box: version and flags come before its children.
    return ForEachBox(meta.subspan(4), [](std::string_view t, std::span<const std::uint8_t> iprp) {
      if (t != "iprp") return false;
      return ForEachBox(iprp, [](std::string_view t2, std::span<const std::uint8_t> ipco) {
        if (t2 != "ipco") return false;
        return ForEachBox(ipco, [](std::string_view t3, std::span<const std::uint8_t>) {
          return t3 == "irot" || t3 == "imir";
        });
      });
    });
  });
}

namespace {

// Where the pixel shown at (x, y) of the upright picture lies in the stored one, whose
// size is w x h.
std::pair<std::int32_t, std::int32_t> StoredPixel(int orientation, std::int32_t x, std::int32_t y,
                                                  std::int32_t w, std::int32_t h) {
  // For a stored picture of 3 x 2 and orientation 6 the upright one is 2 x 3, and its pixel (0, 0)
  // comes from stored (0, 1), the bottom left corner, as a clockwise turn puts it.
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - 1 - x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

// The turn for pixels of a fixed size, so that each pixel is a few byte moves.
template <std::size_t kBytes>
void TurnPixels(int orientation, const PixelRows& stored, std::uint8_t* upright,
                std::int32_t upright_stride) {
  // Walks the upright picture and fetches each pixel from the stored one, so each target pixel is
  // written once. The buffers must not overlap, or pixels would be overwritten before they are
  // read.
  const std::int32_t w = stored.width, h = stored.height;
  const bool swap = OrientationSwapsAxes(orientation);
  const std::int32_t out_w = swap ? h : w;
  const std::int32_t out_h = swap ? w : h;
  for (std::int32_t y = 0; y < out_h; ++y) {
    std::uint8_t* out = upright + static_cast<std::size_t>(y) * upright_stride;
    for (std::int32_t x = 0; x < out_w; ++x) {
      const auto [sx, sy] = StoredPixel(orientation, x, y, w, h);
      const std::uint8_t* in =
          stored.data + static_cast<std::size_t>(sy) * stored.stride + sx * kBytes;
      std::memcpy(out + x * kBytes, in, kBytes);
    }
  }
}

}  // namespace

void TurnUpright(int orientation, const PixelRows& stored, std::uint8_t* upright,
                 std::int32_t upright_stride) {
  if (stored.width <= 0 || stored.height <= 0) return;
  switch (stored.bytes_per_pixel) {
    case 1:
      return TurnPixels<1>(orientation, stored, upright, upright_stride);
    case 3:
      return TurnPixels<3>(orientation, stored, upright, upright_stride);
    case 4:
      return TurnPixels<4>(orientation, stored, upright, upright_stride);
    default:
      throw std::invalid_argument("unsupported pixel size");
  }
}

}  // namespace velora::exif
