// Autodesk Animator's files. The old CEL and PIC pictures (magic 0x9119): a 32-byte
// header, 256 colours of 6 bits, then a byte a pixel, top to bottom. FLI and FLC
// animations (Animator Pro's CEL files are FLC too): the first frame, built in a frame
// buffer from its chunks (colours of 6 or 8 bits, a black frame, rows in byte runs, a
// stored frame, and line and word deltas over the black frame), then handed on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

DecodeResult HandIndexed(PictureRowSink& sink, const DecodeLimits& limits, std::int32_t width,
                         std::int32_t height, const Palette& palette,
                         const std::uint8_t* (*row_of)(void*, std::int32_t), void* source) {
  BandedRows rows(sink, limits, width, height, false);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = row_of(source, y);
    if (in == nullptr) break;
    std::uint8_t* out = rows.Pixels();
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      const auto& c = palette[in[x]];
      out[0] = c[2];
      out[1] = c[1];
      out[2] = c[0];
    }
    if (!rows.Done()) break;
  }
  return rows.Result("damaged picture: the Animator picture is cut off");
}

DecodeResult DecodeCel(PictureReader& r, const DecodeLimits& limits, PictureRowSink& sink) {
  r.Seek(2);
  const std::int32_t width = r.Le16(), height = r.Le16();
  r.Seek(32);
  Palette palette{};
  for (auto& c : palette) {
    for (std::uint8_t& v : c)
      v = static_cast<std::uint8_t>((std::min<unsigned>(r.U8(), 63) * 255 + 31) / 63);
  }
  struct Rows {
    PictureReader& r;
    std::vector<std::uint8_t> row;
  } source{r, std::vector<std::uint8_t>(static_cast<std::size_t>(width))};
  return HandIndexed(
      sink, limits, width, height, palette,
      [](void* p, std::int32_t) -> const std::uint8_t* {
        auto& s = *static_cast<Rows*>(p);
        s.r.Read(s.row.data(), s.row.size());
        return s.r.Ended() ? nullptr : s.row.data();
      },
      &source);
}

// The chunks of an animation's frame.
enum Chunk : unsigned {
  kColour256 = 4,
  kSs2 = 7,
  kColour64 = 11,
  kLc = 12,
  kBlack = 13,
  kBrun = 15,
  kCopy = 16,
};

class Frame {
 public:
  Frame(std::int32_t width, std::int32_t height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  std::uint8_t* Row(std::int32_t y) {
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }

  // Reads one chunk of `size` bytes from its body on; false for a damaged one.
  bool Apply(PictureReader& r, unsigned type, std::uint64_t end, Palette& palette) {
    switch (type) {
      case kColour256:
      case kColour64: {
        unsigned index = 0;
        for (unsigned packets = r.Le16(); packets > 0 && r.Tell() < end; --packets) {
          index += r.U8();
          unsigned count = r.U8();
          if (count == 0) count = 256;
          for (; count > 0 && index < 256; --count, ++index) {
            for (std::uint8_t& v : palette[index]) {
              const unsigned c = r.U8();
              v = type == kColour64 ? static_cast<std::uint8_t>((std::min(c, 63u) * 255 + 31) / 63)
                                    : static_cast<std::uint8_t>(c);
            }
          }
        }
        return true;
      }
      case kBlack:
        std::fill(pixels_.begin(), pixels_.end(), 0);
        return true;
      case kCopy:
        r.Read(pixels_.data(), pixels_.size());
        return true;
      case kBrun:
        for (std::int32_t y = 0; y < height_ && r.Tell() < end; ++y) {
          std::uint8_t* row = Row(y);
          r.U8();  // the packet count, which larger pictures outgrow: the width counts
          for (std::int32_t x = 0; x < width_ && r.Tell() < end;) {
            const int n = static_cast<std::int8_t>(r.U8());
            if (n == 0 || r.Ended()) break;  // no such packet: the line ends (found by fuzzing)
            if (n > 0) {
              const std::uint8_t v = r.U8();
              const std::int32_t k = std::min(n, width_ - x);
              std::memset(row + x, v, static_cast<std::size_t>(k));
              x += k;
            } else if (n < 0) {
              const std::int32_t k = std::min(-n, width_ - x);
              r.Read(row + x, static_cast<std::size_t>(k));
              r.Skip(static_cast<std::uint64_t>(-n - k));
              x += k;
            }
          }
        }
        return true;
      case kLc: {
        std::int32_t y = r.Le16();
        for (unsigned lines = r.Le16(); lines > 0 && y < height_ && r.Tell() < end; --lines, ++y) {
          if (!Packets(r, Row(y), false)) return false;
        }
        return true;
      }
      case kSs2: {
        std::int32_t y = 0;
        for (unsigned lines = r.Le16(); lines > 0 && y < height_ && r.Tell() < end;) {
          const std::uint16_t word = r.Le16();
          if ((word & 0xC000) == 0xC000) {
            y += 0x10000 - word;  // lines to skip
          } else if ((word & 0xC000) == 0x8000) {
            Row(y)[width_ - 1] = static_cast<std::uint8_t>(word & 0xFF);
          } else {
            if (!Packets(r, Row(y), true, word)) return false;
            ++y;
            --lines;
          }
        }
        return true;
      }
      default:
        return true;  // a stamp or another chunk: nothing of the frame's pixels
    }
  }

 private:
  // A line's packets of skipped pixels and copied or repeated bytes (or words).
  bool Packets(PictureReader& r, std::uint8_t* row, bool words, unsigned count = 0) {
    if (!words) count = r.U8();
    std::int32_t x = 0;
    const std::int32_t unit = words ? 2 : 1;
    for (; count > 0; --count) {
      x += r.U8();
      const int n = static_cast<std::int8_t>(r.U8());
      std::uint8_t value[2] = {0, 0};
      const bool repeat = words ? n < 0 : n < 0;
      const std::int32_t units = repeat ? -n : n;
      if (repeat) {
        value[0] = r.U8();
        if (words) value[1] = r.U8();
      }
      for (std::int32_t i = 0; i < units; ++i) {
        for (std::int32_t b = 0; b < unit; ++b, ++x) {
          const std::uint8_t v = repeat ? value[b] : r.U8();
          if (x >= 0 && x < width_) row[x] = v;
        }
      }
      if (r.Ended()) return false;
    }
    return true;
  }

  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint8_t> pixels_;
};

DecodeResult DecodeAnimation(PictureReader& r, const DecodeLimits& limits, PictureRowSink& sink) {
  const bool flc = (r.Seek(4), r.Le16()) == 0xAF12;
  r.Seek(8);
  const std::int32_t width = r.Le16(), height = r.Le16();
  if (std::string size = CheckPictureSize(width, height, limits); !size.empty()) {
    return Refused(size);
  }
  const std::int64_t bytes = std::int64_t{width} * height;
  if (std::string memory = CheckPictureMemory(width, height, bytes, limits); !memory.empty()) {
    return Refused(memory);
  }
  std::uint64_t at = 128;
  if (flc) {
    r.Seek(80);
    if (const std::uint32_t first = r.Le32(); first != 0) at = first;
  }
  Frame frame(width, height);
  Palette palette{};
  // The chunks before the first frame (a prefix of settings) are passed over.
  for (int guard = 0; guard < 64; ++guard) {
    r.Seek(at);
    const std::uint32_t size = r.Le32();
    const unsigned type = r.Le16();
    if (r.Ended() || size < 6) return Refused("damaged picture: the animation has no frame");
    if (type != 0xF1FA) {
      at += size;
      continue;
    }
    const std::uint64_t frame_end = at + size;
    unsigned chunks = r.Le16();
    r.Skip(8);  // delay, reserved, and a size that overrides the header's (not used here)
    std::uint64_t chunk_at = r.Tell();
    for (; chunks > 0 && chunk_at + 6 <= frame_end; --chunks) {
      r.Seek(chunk_at);
      const std::uint32_t chunk_size = r.Le32();
      const unsigned chunk_type = r.Le16();
      if (chunk_size < 6 || chunk_at + chunk_size > frame_end) break;
      if (!frame.Apply(r, chunk_type, chunk_at + chunk_size, palette)) {
        return Refused("damaged picture: the animation's first frame cannot be read");
      }
      chunk_at += chunk_size;
    }
    return HandIndexed(
        sink, limits, width, height, palette,
        [](void* f, std::int32_t y) -> const std::uint8_t* {
          return static_cast<Frame*>(f)->Row(y);
        },
        &frame);
  }
  return Refused("damaged picture: the animation has no frame");
}

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  if (r.Le16() == 0x9119) return DecodeCel(r, limits, sink);
  return DecodeAnimation(r, limits, sink);
}

}  // namespace

CodecAnswer DecodeAutodesk(PictureSource& file, const PictureSniff& sniff,
                           const DecodeLimits& limits, PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
