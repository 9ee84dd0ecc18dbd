// The headless picture decoder: BMP, PPM and the other formats tests write, as rows of
// a codec table behind the portable sniff.
#include "platform/headless/headless_pictures.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files.h"
#include "platform/common/picture_codecs.h"
#include "platform/common/picture_source.h"

namespace velora::platform::headless {

namespace {

// Each decoder answers "not mine" (nullopt), or a result that is either the picture or
// the reason the file is broken.
using Attempt = CodecAnswer;

// Wrapped in an Attempt, this is a claimed file that cannot be read, which differs from nullopt,
// where the decoder does not claim the file at all.
DecodeResult Broken(std::string why) {
  return Refused(std::move(why));
}

// The caller must have checked that at + 3 lies inside the data. Each char goes through uint8_t
// first, because a signed char of 0x80 would otherwise widen to 0xFFFFFF80 and spoil the higher
// bytes. The bytes 36 00 00 00 give 54.
std::uint32_t Le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Checks the size against the limits and prepares the pixel buffer.
std::optional<std::string> Allocate(DecodedPicture& p, std::int64_t width, std::int64_t height,
                                    bool alpha, const DecodeLimits& limits, const char* format) {
  if (width <= 0 || height <= 0) return "empty picture";
  // The product is formed only after both sides have passed their own limit, and in 64 bits, so it
  // does not wrap at 32.
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    return "picture too large";
  }
  p.width = static_cast<std::int32_t>(width);
  p.height = static_cast<std::int32_t>(height);
  // Rows are three bytes a pixel, rounded up to a multiple of four: a width of 5 needs 15 bytes
  // and gets a stride of 16, a width of 4 stays at 12.
  p.stride = static_cast<std::int32_t>((width * 3 + 3) & ~std::int64_t{3});
  p.pixels.assign(static_cast<std::size_t>(p.stride) * p.height, 0);
  // The alpha plane has one byte a pixel and no row padding, unlike the colour rows, and starts
  // fully opaque.
  if (alpha) p.alpha.assign(static_cast<std::size_t>(width * height), 255);
  p.format = format;
  return std::nullopt;
}

// The shift and width of a contiguous channel mask; the width 0 for an empty mask.
struct MaskBits {
  int shift = 0;
  // The count of set bits, or -1 for a mask with gaps, which DecodeBmp refuses.
  int bits = 0;
};

// Strips the zeros below the mask, then counts its ones; whatever is left after that means a gap.
// 0x0000F800 gives shift 11 and 5 bits, while 0x5 leaves a bit over and gives -1. The early return
// for 0 keeps the first loop from running forever.
MaskBits Bits(std::uint32_t mask) {
  MaskBits m;
  if (mask == 0) return m;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++m.shift;
  }
  while (mask & 1u) {
    mask >>= 1;
    ++m.bits;
  }
  if (mask != 0) m.bits = -1;  // not contiguous
  return m;
}

// Windows bitmaps: uncompressed 24-bit, and 32-bit either plain (the fourth byte unused)
// or with channel masks, where an alpha mask gives the picture an alpha plane.
Attempt DecodeBmp(std::string_view b, const DecodeLimits& limits) {
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  // 54 bytes are the 14-byte file header and a 40-byte information header. With them present, the
  // fixed-position reads below stay inside the data, and b.size() - 14 cannot wrap.
  if (b.size() < 54) return Broken("truncated bitmap header");
  const std::uint32_t offset = Le32(b, 10);
  const std::uint32_t header = Le32(b, 14);
  if (header < 40 || header > b.size() - 14) return Broken("unsupported bitmap header");
  const auto width = static_cast<std::int32_t>(Le32(b, 18));
  const auto raw_height = static_cast<std::int32_t>(Le32(b, 22));
  const std::uint16_t bpp = Le16(b, 28);
  const std::uint32_t compression = Le32(b, 30);
  if (raw_height == INT32_MIN) return Broken("bad bitmap height");
  // A negative height marks rows stored from the top down. The sign is removed in 64 bits; a zero
  // height or a width below 1 is left for Allocate to refuse.
  const bool top_down = raw_height < 0;
  const std::int64_t height = top_down ? -std::int64_t{raw_height} : raw_height;

  std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};  // r, g, b, a
  if (bpp == 24) {
    if (compression != 0) return Broken("compressed bitmaps are not supported");
  } else if (bpp == 32) {
    // Only these two values take the masks from the file. A plain 32-bit bitmap keeps the
    // defaults, whose empty alpha mask means no alpha plane.
    if (compression == 3 || compression == 6) {
      // The masks follow a 40-byte header, or lie inside a larger one.
      const std::size_t count = compression == 6 || header >= 56 ? 4 : 3;
      // Three masks need 66 bytes in all and four need 70, more than the 54 checked at the start.
      if (14 + 40 + 4 * count > b.size()) return Broken("truncated bitmap masks");
      for (std::size_t i = 0; i < count; ++i) masks[i] = Le32(b, 54 + 4 * i);
    } else if (compression != 0) {
      return Broken("compressed bitmaps are not supported");
    }
  } else {
    return Broken("only 24- and 32-bit bitmaps are supported");
  }
  MaskBits bits[4];
  for (int i = 0; i < 4; ++i) {
    bits[i] = Bits(masks[i]);
    // The alpha mask alone may be empty. A colour mask without bits would make the scaling below
    // meaningless, and more than 8 bits a channel is not handled.
    if (bits[i].bits < 0 || bits[i].bits > 8 || (i < 3 && bits[i].bits == 0)) {
      return Broken("unsupported bitmap channel masks");
    }
  }

  DecodeResult r;
  // The size limits are applied before the row arithmetic below, so a header with absurd
  // dimensions is refused before its pixel data is measured.
  if (auto e = Allocate(r.picture, width, height, bits[3].bits > 0, limits, "bmp")) {
    return Broken(*e);
  }
  DecodedPicture& p = r.picture;
  const std::int64_t row = (std::int64_t{width} * (bpp / 8) + 3) & ~std::int64_t{3};
  // The offset is compared first because the unsigned subtraction would wrap for an offset past
  // the end. The last row must have its padding bytes too.
  if (offset > b.size() || static_cast<std::int64_t>(b.size() - offset) < row * height) {
    return Broken("truncated bitmap pixels");
  }
  for (std::int32_t y = 0; y < p.height; ++y) {
    // The picture's rows run from the top down, so a bottom-up file is read backwards: with a
    // height of 3, row 0 comes from file row 2.
    const std::int64_t sy = top_down ? y : p.height - 1 - y;
    const auto* s = reinterpret_cast<const std::uint8_t*>(b.data()) + offset + sy * row;
    std::uint8_t* d = p.pixels.data() + static_cast<std::size_t>(p.stride) * y;
    // The 24-bit file already has the blue, green, red order of the picture, so a row is copied
    // whole. The padding is left out and stays zero in the destination.
    if (bpp == 24) {
      std::memcpy(d, s, static_cast<std::size_t>(width) * 3);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x, s += 4, d += 3) {
      const std::uint32_t v =
          static_cast<std::uint32_t>(s[0]) | static_cast<std::uint32_t>(s[1]) << 8 |
          static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[3]) << 24;
      // In the order of the masks: red, green, blue, alpha.
      std::uint8_t c[4] = {0, 0, 0, 255};
      for (int i = 0; i < 4; ++i) {
        if (bits[i].bits == 0) continue;
        const std::uint32_t max = (1u << bits[i].bits) - 1;
        const std::uint32_t value = (v & masks[i]) >> bits[i].shift;
        // Scales the channel to 0..255, rounding to nearest: with 5 bits max is 31, and 16 becomes
        // (16 * 255 + 15) / 31 = 132. A full channel gives exactly 255.
        c[i] = static_cast<std::uint8_t>((value * 255 + max / 2) / max);
      }
      d[0] = c[2];
      d[1] = c[1];
      d[2] = c[0];
      if (bits[3].bits > 0) p.alpha[static_cast<std::size_t>(y) * width + x] = c[3];
    }
  }
  r.ok = true;
  return r;
}

// Reads the header tokens of the portable formats: whitespace separates them and "#"
// starts a comment that runs to the end of the line.
class TokenReader {
 public:
  TokenReader(std::string_view b, std::size_t pos) : b_(b), pos_(pos) {}
  std::optional<std::string> Next() {
    while (pos_ < b_.size()) {
      const char c = b_[pos_];
      // Stops at the newline, which the next pass skips as whitespace. Comments are recognised
      // only between tokens; a "#" inside a token belongs to it.
      if (c == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
        ++pos_;
      } else {
        break;
      }
    }
    const std::size_t start = pos_;
    while (pos_ < b_.size() && !std::strchr(" \t\r\n\v\f", b_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(b_.substr(start, pos_ - start));
  }
  std::optional<std::int64_t> Number() {
    const auto t = Next();
    // Nine digits at most keep the later products in 64 bits: two sides below 10^9, times 4
    // channels and 2 bytes, stay below 8 * 10^18. Signs are refused with the other non-digits.
    if (!t || t->size() > 9) return std::nullopt;
    std::int64_t v = 0;
    for (char c : *t) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  }
  // Past the one whitespace character that ends the header.
  std::size_t DataStart() const { return pos_ + 1; }

 private:
  std::string_view b_;
  std::size_t pos_;
};

// Binary gray maps (P5), pixel maps (P6) and arbitrary maps (P7, gray or RGB with or
// without alpha); samples of one byte, or two bytes big-endian when the maximum is
// above 255.
Attempt DecodeNetpbm(std::string_view b, const DecodeLimits& limits) {
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6' && b[1] != '7')) {
    return std::nullopt;
  }
  TokenReader tokens(b, 2);
  std::int64_t width = 0, height = 0, depth = b[1] == '5' ? 1 : 3, maxval = 0;
  if (b[1] == '7') {
    // A P7 header names its fields in any order, so all start at 0 and a missing one is caught
    // afterwards: depth and maximum here, width and height in Allocate.
    depth = 0;
    for (;;) {
      const auto key = tokens.Next();
      if (!key) return Broken("truncated arbitrary map header");
      if (*key == "ENDHDR") break;
      // The tuple type's word is read and ignored; the depth alone decides the channels.
      if (*key == "TUPLTYPE") {
        tokens.Next();
        continue;
      }
      const auto value = tokens.Number();
      if (!value) return Broken("bad arbitrary map header");
      if (*key == "WIDTH")
        width = *value;
      else if (*key == "HEIGHT")
        height = *value;
      else if (*key == "DEPTH")
        depth = *value;
      else if (*key == "MAXVAL")
        maxval = *value;
      else
        return Broken("unknown arbitrary map header field");
    }
    if (depth < 1 || depth > 4) return Broken("unsupported arbitrary map depth");
  } else {
    // Declarators are evaluated from left to right, so the tokens are taken in file order: width,
    // height, maximum.
    const auto w = tokens.Number(), h = tokens.Number(), m = tokens.Number();
    if (!w || !h || !m) return Broken("bad portable map header");
    width = *w;
    height = *h;
    maxval = *m;
  }
  // The lower bound keeps the scaling from dividing by zero; the upper one is the largest two-byte
  // sample.
  if (maxval < 1 || maxval > 65535) return Broken("bad maximum sample value");
  const bool gray = depth <= 2, alpha = depth == 2 || depth == 4;

  DecodeResult r;
  if (auto e = Allocate(r.picture, width, height, alpha, limits, "netpbm")) return Broken(*e);
  DecodedPicture& p = r.picture;
  const int sample_bytes = maxval > 255 ? 2 : 1;
  const std::size_t start = tokens.DataStart();
  // A 2 by 2 picture of depth 3 with a maximum of 65535 needs 2 * 2 * 3 * 2 = 24 bytes. The start
  // may lie one past the end when the file stops right after its header, so it is compared before
  // the subtraction.
  const std::int64_t need = width * height * depth * sample_bytes;
  if (start > b.size() || static_cast<std::int64_t>(b.size() - start) < need) {
    return Broken("truncated portable map pixels");
  }
  const auto* s = reinterpret_cast<const std::uint8_t*>(b.data()) + start;
  // Each call moves on through the file, so the calls below must keep the file's sample order. A
  // sample above the maximum is clamped to it, then scaled with rounding: 50 of 100 becomes (12750
  // + 50) / 100 = 128.
  auto sample = [&]() {
    std::uint32_t v = *s++;
    if (sample_bytes == 2) v = v << 8 | *s++;
    if (v > static_cast<std::uint32_t>(maxval)) v = static_cast<std::uint32_t>(maxval);
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
  };
  for (std::int32_t y = 0; y < p.height; ++y) {
    std::uint8_t* d = p.pixels.data() + static_cast<std::size_t>(p.stride) * y;
    for (std::int32_t x = 0; x < p.width; ++x, d += 3) {
      if (gray) {
        d[0] = d[1] = d[2] = sample();
      } else {
        // The file stores red, green, blue and the picture blue, green, red, hence the descending
        // indices.
        d[2] = sample();
        d[1] = sample();
        d[0] = sample();
      }
      if (alpha) p.alpha[static_cast<std::size_t>(y) * p.width + x] = sample();
    }
  }
  r.ok = true;
  return r;
}

// A decoder of the whole file as a row: the picture delivered to the sink when there
// is one.
template <Attempt (*decode)(std::string_view, const DecodeLimits&)>
CodecAnswer Row(PictureSource& file, const PictureSniff&, const DecodeLimits& limits,
                PictureRowSink* sink) {
  const std::span<const std::uint8_t> bytes = file.Bytes();
  // A nullopt passes through unchanged, and rows go to the sink only from a complete, successful
  // decode, so a broken file delivers none.
  Attempt a = decode({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, limits);
  if (a && a->ok && sink != nullptr) DeliverRows(a->picture, *sink);
  return a;
}

// A new format needs a decoder of the Attempt signature and a row here. The rows declare kBytes
// because Row asks the source for the whole file's bytes.
constexpr PictureCodec kCodecs[] = {
    {.name = "bmp",
     .formats = {PictureFormat::kBmp},
     .reads = SourceUse::kBytes,
     .decode = Row<DecodeBmp>},
    {.name = "netpbm",
     .formats = {PictureFormat::kPnm, PictureFormat::kPam},
     .reads = SourceUse::kBytes,
     .decode = Row<DecodeNetpbm>},
};

// Checks the file before opening it so that a missing, unreadable or empty one gets its own
// message, then hands the source to the codec table. The error_code overloads report file system
// failures without throwing.
DecodeResult DecodeFile(std::string_view path, const DecodeLimits& limits, PictureRowSink* sink) {
  std::error_code ec;
  const auto fs_path = files::U8Path(path);
  if (!std::filesystem::is_regular_file(fs_path, ec)) {
    return Broken("picture file not found: " + std::string(path));
  }
  const std::uintmax_t size = std::filesystem::file_size(fs_path, ec);
  if (ec) return Broken("cannot read the picture file: " + std::string(path));
  if (size == 0) return Broken("empty picture file: " + std::string(path));
  PictureSource source;
  if (!source.Open(path, size)) return Broken("cannot read the picture file: " + std::string(path));
  // Buffer sizes come from the picture's header, so a failed allocation becomes an ordinary
  // refusal. Other exceptions pass through.
  try {
    return DecodeWithCodecs(kCodecs, source, limits, sink);
  } catch (const std::bad_alloc&) {
    return Broken("not enough memory to decode the picture");
  } catch (const std::length_error&) {
    return Broken("not enough memory to decode the picture");
  }
}

// Holds no state; the two methods differ only in whether DecodeFile gets a sink.
class HeadlessPictureDecoder final : public PictureDecoder {
 public:
  DecodeResult Decode(std::string_view path, const DecodeLimits& limits) override {
    return DecodeFile(path, limits, nullptr);
  }
  DecodeResult DecodeRows(std::string_view path, const DecodeLimits& limits,
                          PictureRowSink& sink) override {
    return DecodeFile(path, limits, &sink);
  }
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const PictureCodec> HeadlessPictureCodecs() {
  return kCodecs;
}

std::unique_ptr<PictureDecoder> CreateHeadlessPictureDecoder() {
  return std::make_unique<HeadlessPictureDecoder>();
}

}  // namespace velora::platform::headless
