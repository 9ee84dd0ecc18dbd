// Paint Shop Pro images: a signature and version, then blocks ("~BK", a number, a
// length). The picture is the full composite of the composite image bank where the file
// keeps one, else its visible raster layers blended normally (each at its opacity,
// through its transparency mask) over a transparent picture. Channels are stored planar,
// uncompressed, in runs (a byte above 128 repeats the next one that many times less 128,
// another copies that many bytes) or deflated.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A read that would run past the end gives 0, so truncated blocks yield zero fields here and the
// callers check offsets and lengths instead of each read.
std::uint32_t Le16(Bytes b, std::size_t at) {
  return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0;
}
// Built from two halves, each checked on its own: where only the low two bytes are present, the
// high half counts as 0.
std::uint32_t Le32(Bytes b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
// Signed, since layer rectangles may start left of or above the picture.
std::int32_t S32(Bytes b, std::size_t at) {
  return static_cast<std::int32_t>(Le32(b, at));
}

enum Block : unsigned {
  kImage = 0,
  kPalette = 2,
  kLayerBank = 3,
  kLayer = 4,
  kChannel = 5,
  kCompositeImage = 9,
  kCompositeBank = 16,
  kCompositeAttributes = 17,
};

// A view into the bytes the walk runs over, not a copy. `end` counts from the start of the span
// its Blocks object was built on, so it may only be handed back to that same object.
struct BlockAt {
  unsigned id = 0;
  Bytes body;       // the block's bytes after its header
  std::size_t end;  // where the next block starts
};

// Steps through blocks laid end to end in one span. The major version is kept because it decides
// the header's size here and the chunk layout inside the bodies for the functions that take this
// object.
class Blocks {
 public:
  Blocks(Bytes b, unsigned major) : b_(b), major_(major) {}
  // The block at `at`; nullopt where none is.
  std::optional<BlockAt> At(std::size_t at) const {
    // Up to version 3 the header has four more bytes between the number and the length, so the
    // length lies at 10 instead of 6. In version 5 a block at 36 with length 100 has its body at
    // 46 and ends at 146.
    const std::size_t header = major_ <= 3 ? 14 : 10;
    // The order matters: `at` is held against the size first so that the subtraction cannot wrap,
    // and the header must fit before its signature is compared.
    if (at > b_.size() || b_.size() - at < header || std::memcmp(b_.data() + at, "~BK\0", 4) != 0) {
      return std::nullopt;
    }
    const std::size_t length = Le32(b_, at + (major_ <= 3 ? 10 : 6));
    // A block that claims more bytes than remain counts as no block, which ends the walk there.
    if (length > b_.size() - at - header) return std::nullopt;
    return BlockAt{Le16(b_, at + 4), b_.subspan(at + header, length), at + header + length};
  }
  // The blocks within `body`.
  std::vector<BlockAt> Within(Bytes body, std::size_t from) const {
    std::vector<BlockAt> blocks;
    // Offsets inside a body count from the body's start, so the nested walk needs its own object.
    // Each step moves on by at least a header, so the loop ends even on blocks of length 0.
    const Blocks inner(body, major_);
    for (std::optional<BlockAt> block = inner.At(from); block; block = inner.At(block->end)) {
      blocks.push_back(*block);
    }
    return blocks;
  }
  unsigned Major() const { return major_; }

 private:
  Bytes b_;
  unsigned major_;
};

// A channel's pixels, width x height bytes; nullopt when its data cannot be read.
std::optional<std::vector<std::uint8_t>> ChannelPixels(const Blocks& blocks, const BlockAt& channel,
                                                       unsigned compression, std::int64_t width,
                                                       std::int64_t height, unsigned& bitmap_type,
                                                       unsigned& channel_type) {
  const Bytes c = channel.body;
  const std::size_t info = blocks.Major() >= 4 ? 4 : 0;  // past the chunk's length
  const std::uint32_t stored = Le32(c, info), unpacked = Le32(c, info + 4);
  // Both types are set before the data is checked, but callers may rely on them only when pixels
  // come back.
  bitmap_type = Le16(c, info + 8);
  channel_type = Le16(c, info + 10);
  // From version 4 on the information chunk starts with its own length, and the data follows it;
  // before that the information is a fixed 12 bytes.
  const std::size_t data_at = blocks.Major() >= 4 ? Le32(c, 0) : 12;
  if (data_at > c.size() || stored > c.size() - data_at || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const Bytes data = c.subspan(data_at, stored);
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> out(w * h, 0);
  std::vector<std::uint8_t> raw;
  if (compression == 0) {
    raw.assign(data.begin(), data.end());
  } else if (compression == 1) {
    // The bytes 131 7 2 5 6 unpack to 7 7 7 5 6: 131 - 128 = 3 repeats, then two bytes copied. A
    // count of 128 still copies, and 0 does nothing. The last run may carry `raw` past `unpacked`,
    // as the length is tested only between runs.
    for (std::size_t at = 0; at < data.size() && raw.size() < unpacked;) {
      const unsigned n = data[at++];
      if (n > 128) {
        if (at >= data.size()) break;
        raw.insert(raw.end(), n - 128, data[at++]);
      } else {
        const std::size_t take = std::min<std::size_t>(n, data.size() - at);
        raw.insert(raw.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
      }
    }
  } else if (compression == 2) {
    // Tested before the buffer is sized, so a false length cannot ask for a huge one: a 100 x 50
    // channel may unpack to 10200 bytes at most.
    if (unpacked > w * h * 2 + 4 * h) return std::nullopt;  // more than the channel holds
    raw.resize(unpacked);
    uLongf size = unpacked;
    if (uncompress(raw.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
      return std::nullopt;
    }
    // zlib sets `size` to the bytes it really wrote; cutting to that lets the row count below
    // notice a short stream.
    raw.resize(size);
  } else {
    return std::nullopt;
  }
  // Rows of the width, or (as some writers store them) padded to whole 32-bit words.
  const std::size_t stride =
      raw.size() >= (w + 3) / 4 * 4 * h && raw.size() != w * h ? (w + 3) / 4 * 4 : w;
  // For 5 x 2 pixels, 10 bytes are read as rows of 5, and 16 or more as rows of 8 with three bytes
  // of padding that the copy drops. Fewer than `h` whole rows make the channel unreadable.
  if (raw.size() / stride < h) return std::nullopt;
  for (std::size_t y = 0; y < h; ++y) std::memcpy(out.data() + y * w, raw.data() + y * stride, w);
  return out;
}

// The colour of palette index or grey level `v`.
std::array<std::uint8_t, 3> Indexed(const std::vector<std::array<std::uint8_t, 3>>& palette,
                                    std::uint8_t v) {
  // Without a palette the value is a grey level; with one, an index beyond its end shows black.
  if (palette.empty()) return {v, v, v};
  return v < palette.size() ? palette[v] : std::array<std::uint8_t, 3>{0, 0, 0};
}

std::vector<std::array<std::uint8_t, 3>> ReadPalette(const Blocks& blocks, const BlockAt& block) {
  const std::size_t at = blocks.Major() >= 4 ? Le32(block.body, 0) : 0;
  // The count follows the chunk's length from version 4 on and comes first before that. It is
  // capped at 256, since an index is one byte.
  const std::size_t count = std::min<std::size_t>(Le32(block.body, at == 0 ? 0 : 4), 256);
  std::vector<std::array<std::uint8_t, 3>> palette;
  const std::size_t first = blocks.Major() >= 4 ? at : 4;
  // Stops early when the body ends, leaving a shorter palette.
  for (std::size_t i = 0; i < count && first + 4 * i + 3 <= block.body.size(); ++i) {
    const std::uint8_t* q = block.body.data() + first + 4 * i;
    palette.push_back({q[2], q[1], q[0]});  // stored blue, green, red, unused
  }
  return palette;
}

// The picture being put together: red, green, blue and alpha a pixel.
struct Canvas {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Draws one bitmap's channels at (left, top) over the canvas: normal blending, at
// `opacity`, through its transparency mask when it has one.
void Blend(Canvas& canvas, std::int64_t left, std::int64_t top, std::int64_t w, std::int64_t h,
           const std::array<const std::vector<std::uint8_t>*, 4>& channels,
           const std::vector<std::uint8_t>* mask,
           const std::vector<std::array<std::uint8_t, 3>>& palette, unsigned opacity) {
  // Each pixel is clipped to the canvas on its own, so the bitmap may hang over any edge. Every
  // plane passed in must hold w * h bytes, which ChannelPixels guarantees.
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t cy = top + y;
    if (cy < 0 || cy >= canvas.height) continue;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t cx = left + x;
      if (cx < 0 || cx >= canvas.width) continue;
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      std::array<std::uint8_t, 3> c{};
      // Three colour planes win over the single one; with only some of the three and no single
      // plane, nothing is drawn.
      if (channels[1] != nullptr && channels[2] != nullptr && channels[3] != nullptr) {
        c = {(*channels[1])[i], (*channels[2])[i], (*channels[3])[i]};
      } else if (channels[0] != nullptr) {
        c = Indexed(palette, (*channels[0])[i]);
      } else {
        continue;
      }
      // A mask value of 128 at opacity 128 gives 128 * 128 / 255 = 64.
      const unsigned a = (mask != nullptr ? (*mask)[i] : 255u) * opacity / 255;
      if (a == 0) continue;
      std::uint8_t* d = canvas.rgba.data() + static_cast<std::size_t>(cy * canvas.width + cx) * 4;
      const unsigned da = d[3];
      // What lies below shows through the part the new pixel leaves open: 64 over 128 gives 64 +
      // 128 * 191 / 255 = 159, and over an opaque pixel the result stays 255.
      const unsigned out_a = a + da * (255 - a) / 255;
      for (int k = 0; k < 3; ++k) {
        d[k] = out_a == 0 ? 0
                          : static_cast<std::uint8_t>(
                                (c[k] * a + d[k] * da * (255 - a) / 255 + out_a / 2) / out_a);
      }
      d[3] = static_cast<std::uint8_t>(out_a);
    }
  }
}

// Finds the top-level blocks, fills a canvas from the composite or else from the layers, and only
// then hands rows to the sink, so a refusal comes before any row is sent.
DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  const Bytes b = file.Bytes();
  // The major version is read at 32 and the first block starts at 36.
  if (b.size() < 36) return Refused("damaged picture: the Paint Shop Pro header is cut off");
  const Blocks blocks(b, Le16(b, 32));
  std::optional<BlockAt> image, palette_block, layers, composites;
  // The first block of each kind is kept and later ones are ignored. They may come in any order,
  // because nothing is decoded until the walk is over.
  for (std::optional<BlockAt> block = blocks.At(36); block; block = blocks.At(block->end)) {
    if (block->id == kImage && !image) image = block;
    if (block->id == kPalette && !palette_block) palette_block = block;
    if (block->id == kLayerBank && !layers) layers = block;
    if (block->id == kCompositeBank && !composites) composites = block;
  }
  if (!image) return Refused("damaged picture: the Paint Shop Pro image has no attributes");
  const std::size_t attrs = blocks.Major() >= 4 ? 4 : 0;
  Canvas canvas;
  canvas.width = S32(image->body, attrs);
  canvas.height = S32(image->body, attrs + 4);
  // This compression applies to the layers' channels; a composite names its own in its attributes.
  const unsigned compression = Le16(image->body, attrs + 17);
  // The size must pass before the products below are formed and the canvas is allocated. The
  // memory estimate is eight bytes a pixel, four of them the canvas: 4,000,000 bytes for 1000 x
  // 500.
  if (std::string size = CheckPictureSize(canvas.width, canvas.height, limits); !size.empty()) {
    return Refused(size);
  }
  // The picture and the channels of one bitmap at a time.
  if (std::string memory =
          CheckPictureMemory(canvas.width, canvas.height, canvas.width * canvas.height * 8, limits);
      !memory.empty()) {
    return Refused(memory);
  }
  canvas.rgba.assign(static_cast<std::size_t>(canvas.width * canvas.height) * 4, 0);
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (palette_block) palette = ReadPalette(blocks, *palette_block);

  // One bitmap's channels (image channels by colour; the transparency mask).
  struct Channels {
    // Indexed by the channel type stored in the file; an empty entry is a channel the bitmap
    // lacks.
    std::array<std::optional<std::vector<std::uint8_t>>, 4> colour;  // composite, red, green, blue
    std::optional<std::vector<std::uint8_t>> mask;
  };
  // True only if at least one colour channel was read and no channel failed; a mask alone is not
  // enough. A palette block among the channels replaces the shared `palette`, so it also holds for
  // bitmaps drawn later.
  const auto read_channels = [&](const std::vector<BlockAt>& inner, unsigned comp, std::int64_t w,
                                 std::int64_t h, Channels& out) {
    bool any = false;
    for (const BlockAt& c : inner) {
      if (c.id == kPalette) palette = ReadPalette(blocks, c);
      if (c.id != kChannel) continue;
      unsigned bitmap_type = 0, channel_type = 0;
      auto pixels = ChannelPixels(blocks, c, comp, w, h, bitmap_type, channel_type);
      if (!pixels) return false;
      // Other bitmap types are unpacked but dropped. When a type occurs twice, the later channel
      // replaces the earlier one.
      if (bitmap_type == 0 && channel_type < 4) {
        out.colour[channel_type] = std::move(pixels);
        any = true;
      } else if (bitmap_type == 1) {
        out.mask = std::move(pixels);
      }
    }
    return any;
  };
  // The pointers borrow from `c`, which must outlive the Blend call that uses them.
  const auto pointers = [](const Channels& c) {
    std::array<const std::vector<std::uint8_t>*, 4> p{};
    for (int i = 0; i < 4; ++i) p[i] = c.colour[i] ? &*c.colour[i] : nullptr;
    return p;
  };

  bool drawn = false;
  if (composites) {
    // The full composite (type 0) of the bank: its attributes, then its image block.
    const std::vector<BlockAt> inner =
        blocks.Within(composites->body, blocks.Major() >= 4 ? Le32(composites->body, 0) : 4);
    // An attributes block describes the image block right after it, so only neighbouring pairs
    // count.
    for (std::size_t i = 0; i + 1 < inner.size() && !drawn; ++i) {
      if (inner[i].id != kCompositeAttributes || inner[i + 1].id != kCompositeImage) continue;
      const Bytes a = inner[i].body;
      const std::int64_t w = S32(a, 4), h = S32(a, 8);
      // A composite of another type or size, such as a reduced one, is passed over.
      if (Le16(a, 24) != 0 || w != canvas.width || h != canvas.height) continue;
      Channels channels;
      const std::vector<BlockAt> parts =
          blocks.Within(inner[i + 1].body, Le32(inner[i + 1].body, 0));
      // Nothing has been drawn when this fails, so the canvas is still empty for the next
      // composite or for the layers.
      if (!read_channels(parts, Le16(a, 14), w, h, channels)) continue;
      Blend(canvas, 0, 0, w, h, pointers(channels), channels.mask ? &*channels.mask : nullptr,
            palette, 255);
      drawn = true;
    }
  }
  // Layers are blended in file order, the first one lowest.
  if (!drawn && layers) {
    const std::vector<BlockAt> bank = blocks.Within(layers->body, 0);
    for (const BlockAt& layer : bank) {
      if (layer.id != kLayer) continue;
      const Bytes l = layer.body;
      std::size_t at = 0;
      // Both are left, top, right, bottom.
      std::int64_t rect[4] = {}, saved[4] = {};
      unsigned type = 0, opacity = 255, flags = 1;
      std::size_t channels_at = 0;
      if (blocks.Major() >= 4) {
        const std::size_t info_end = Le32(l, 0);
        at = 4;
        // The name is a 16-bit length and that many bytes: with 10 bytes of name, the type lies at
        // 4 + 2 + 10 = 16.
        at += 2 + Le16(l, at);  // the name
        type = l.size() > at ? l[at] : 0;
        ++at;
        for (auto& v : rect) v = S32(l, at), at += 4;
        for (auto& v : saved) v = S32(l, at), at += 4;
        // Where the body ends early, the layer counts as opaque and visible.
        opacity = l.size() > at ? l[at] : 255;
        flags = l.size() > at + 2 ? l[at + 2] : 1;
        channels_at = info_end + Le32(l, info_end);  // past the bitmap information chunk
        if (type != 1 && type != 2) continue;        // raster layers (and floating selections)
      } else {
        at = 256;
        type = l.size() > at ? l[at] : 0;
        ++at;
        for (auto& v : rect) v = S32(l, at), at += 4;
        for (auto& v : saved) v = S32(l, at), at += 4;
        opacity = l.size() > at ? l[at] : 255;
        flags = l.size() > at + 2 ? l[at + 2] : 1;
        // The fields up to version 3 have fixed sizes: `at` is 256 + 1 + 32 = 289 here, which puts
        // the channels at 391.
        channels_at = at + 2 + 3 + 32 + 3 + 2 + 40 + 16 + 4;
      }
      if ((flags & 1) == 0 || channels_at > l.size()) continue;  // hidden
      // The stored pixels' rectangle within the layer's.
      const std::int64_t w = saved[2] - saved[0], h = saved[3] - saved[1];
      // Bounds the buffers a damaged rectangle could ask for, while still allowing layers larger
      // than the canvas.
      if (w <= 0 || h <= 0 || w > canvas.width * 2 + 65536 || h > canvas.height * 2 + 65536)
        continue;
      Channels channels;
      // A layer that cannot be read is left out, and the others are still drawn.
      if (!read_channels(blocks.Within(l, channels_at), compression, w, h, channels)) continue;
      // A stored rectangle within the layer's gives the position itself: layer 10 to 110 with
      // stored 30 to 80 starts at 30. Otherwise the layer's own edge is used. Each axis is decided
      // separately.
      const std::int64_t left =
          rect[0] + (saved[0] >= rect[0] && saved[2] <= rect[2] ? saved[0] - rect[0] : 0);
      const std::int64_t top =
          rect[1] + (saved[1] >= rect[1] && saved[3] <= rect[3] ? saved[1] - rect[1] : 0);
      // The layer's transparency mask, pixel by pixel, scales its opacity.
      Blend(canvas, left, top, w, h, pointers(channels), channels.mask ? &*channels.mask : nullptr,
            palette, opacity);
      drawn = true;
    }
  }
  if (!drawn) return Refused("damaged picture: the Paint Shop Pro image has no picture to show");
  BandedRows out(sink, limits, static_cast<std::int32_t>(canvas.width),
                 static_cast<std::int32_t>(canvas.height), true);
  // One row, reused, to turn the canvas's red-first order into the blue-first order SplitBgra
  // takes.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(canvas.width) * 4);
  for (std::int64_t y = 0; y < canvas.height; ++y) {
    const std::uint8_t* in = canvas.rgba.data() + static_cast<std::size_t>(y * canvas.width) * 4;
    for (std::int64_t x = 0; x < canvas.width; ++x) {
      bgra[4 * x] = in[4 * x + 2];
      bgra[4 * x + 1] = in[4 * x + 1];
      bgra[4 * x + 2] = in[4 * x];
      bgra[4 * x + 3] = in[4 * x + 3];
    }
    // The row pointers are fetched anew for each row, as Done finishes the current one; when it
    // returns false no more rows are made.
    SplitBgra(bgra.data(), static_cast<std::int32_t>(canvas.width), out.Pixels(), out.Alpha());
    if (!out.Done()) break;
  }
  return out.Result();
}

}  // namespace

CodecAnswer DecodePsp(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
