// The codec table's driver: the sniff, the checks every backend shares, the first row
// that claims the file.
#include "platform/common/picture_codecs.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velora::platform {
namespace {

// Why the declared size is refused; empty when it is within the limits or not declared.
std::string SizeRefusal(const PictureSniff& sniff, const DecodeLimits& limits) {
  if (!sniff.width || !sniff.height) return {};
  return CheckPictureSize(*sniff.width, *sniff.height, limits);
}

// Why a picture of more tiles than the bound allows is refused; empty when it has fewer.
std::string TileRefusal(const PictureSniff& sniff, const DecodeLimits& limits) {
  const std::int64_t most = DecodeBoundsOf(limits).tiles;
  if (sniff.tiles <= most) return {};
  return "picture too large: it is assembled from " + std::to_string(sniff.tiles) +
         " tiles, more than the " + std::to_string(most) + " that can be decoded in time";
}

// The refusal that comes before the codec: the declared size (for a row that wants it
// checked first) or the damaged header (for a size within the limits); nullopt when
// neither refuses the file.
std::optional<DecodeResult> Precheck(const PictureCodec& codec, const PictureSniff& sniff,
                                     const DecodeLimits& limits) {
  std::string size_refusal = SizeRefusal(sniff, limits);
  if (codec.size_first && !size_refusal.empty()) return Refused(std::move(size_refusal));
  if (!sniff.damaged.empty() && size_refusal.empty()) return Refused(sniff.damaged);
  if (std::string tiles = TileRefusal(sniff, limits); !tiles.empty()) {
    return Refused(std::move(tiles));
  }
  return std::nullopt;
}

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// The least memory a decode may hold whatever the wanted size, the bytes for each pixel
// of the wanted size, and the pace at which the time bound is counted from the memory.
constexpr std::int64_t kFloorBytes = 256 * kMiB;
constexpr std::int64_t kBytesPerWantedPixel = 64;
constexpr std::int64_t kBytesPerMillisecond = 32 * kMiB / 1000;
// What a tile of a grid costs at least: a decoder's start.
constexpr std::int64_t kMillisecondsPerTile = 10;

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Thrown by the sink the driver puts before the caller's when the decode's time is up
// after a band: the codec stops where it hands its rows, between its library's calls.
struct TimeIsUp {};

class DeadlineSink final : public PictureRowSink {
 public:
  DeadlineSink(PictureRowSink& to, const DecodeLimits& limits) : to_(to), limits_(limits) {}
  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override {
    to_.Begin(width, height, has_alpha);
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t* alpha) override {
    to_.Rows(first, count, pixels, stride, alpha);
    if (DecodeTimeIsUp(limits_)) throw TimeIsUp{};
  }

 private:
  PictureRowSink& to_;
  const DecodeLimits& limits_;
};

// The limits a row is called with: the bounds filled in and the deadline set.
DecodeLimits Bounded(const DecodeLimits& limits) {
  DecodeLimits bounded = limits;
  const DecodeBounds bounds = DecodeBoundsOf(limits);
  bounded.max_bytes = bounds.bytes;
  bounded.max_milliseconds = bounds.milliseconds;
  if (bounded.deadline_ns == 0) bounded.deadline_ns = SteadyNow() + bounds.milliseconds * 1000000;
  return bounded;
}

}  // namespace

DecodeBounds DecodeBoundsOf(const DecodeLimits& limits) {
  DecodeBounds b;
  const std::int64_t wanted = limits.want_width > 0 && limits.want_height > 0
                                  ? std::int64_t{limits.want_width} * limits.want_height
                                  : 0;
  b.bytes = limits.max_bytes > 0 ? limits.max_bytes
                                 : std::max(kFloorBytes, wanted * kBytesPerWantedPixel);
  b.milliseconds = limits.max_milliseconds > 0
                       ? limits.max_milliseconds
                       : std::max<std::int64_t>(1, b.bytes / kBytesPerMillisecond);
  b.tiles = std::max<std::int64_t>(1, b.milliseconds / kMillisecondsPerTile);
  return b;
}

std::string CheckPictureMemory(std::int64_t width, std::int64_t height, std::int64_t bytes,
                               const DecodeLimits& limits) {
  const std::int64_t most = DecodeBoundsOf(limits).bytes;
  if (bytes <= most) return {};
  return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
         "): decoding it needs " + std::to_string((bytes + kMiB - 1) / kMiB) +
         " MiB at once, more than the " + std::to_string(most / kMiB) + " MiB a picture may take";
}

bool DecodeTimeIsUp(const DecodeLimits& limits) {
  return limits.deadline_ns != 0 && SteadyNow() > limits.deadline_ns;
}

DecodeResult TookTooLong(const DecodeLimits& limits) {
  const std::int64_t ms = DecodeBoundsOf(limits).milliseconds;
  return Refused("picture too large: decoding it takes longer than the " +
                 std::to_string((ms + 999) / 1000) + " s a picture may take");
}

bool PictureCodec::Claims(const PictureSniff& sniff) const {
  if (formats.Empty()) return true;
  return sniff.format && formats.Has(*sniff.format);
}

DecodeResult DecodeWithCodecs(std::span<const PictureCodec> codecs, PictureSource& source,
                              const DecodeLimits& wanted, PictureRowSink* sink) {
  const DecodeLimits limits = Bounded(wanted);
  std::optional<DeadlineSink> timed;
  if (sink != nullptr) sink = &timed.emplace(*sink, limits);
  const std::string path(source.Path());
  PictureSniff sniff = SniffPicture(source.Head(), source.Size(), path);
  bool whole = source.HeadIsWhole();
  std::size_t from = 0;
  for (;;) {
    std::size_t next = from;
    for (; next < codecs.size(); ++next) {
      const PictureCodec& codec = codecs[next];
      if (!codec.Claims(sniff)) continue;
      // Sniffed again on the whole file before a row that reads it whole.
      if (codec.reads == SourceUse::kBytes && !whole) break;
      if (std::optional<DecodeResult> refused = Precheck(codec, sniff, limits)) {
        return std::move(*refused);
      }
      source.Rewind();
      CodecAnswer answer;
      try {
        answer = codec.decode(source, sniff, limits, sink);
      } catch (const TimeIsUp&) {
        return TookTooLong(limits);
      }
      if (answer) return std::move(*answer);
    }
    if (whole) {
      // A damaged header is refused as such whether or not a row claims its format.
      if (!sniff.damaged.empty() && SizeRefusal(sniff, limits).empty()) {
        return Refused(sniff.damaged);
      }
      return Refused("unknown picture format: " + path);
    }
    // No row claims the file from its head, or the next one reads it whole: the sniff
    // sees all of it (a text header may run long), and the rows from there on are asked.
    const std::span<const std::uint8_t> bytes = source.Bytes();
    if (bytes.empty()) return Refused("cannot read the picture file: " + path);
    sniff = SniffPicture(bytes, bytes.size(), path);
    whole = true;
    from = next < codecs.size() ? next : 0;
  }
}

DecodeResult Refused(std::string why) {
  DecodeResult r;
  r.error = std::move(why);
  return r;
}

std::string CheckPictureSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "picture has no size (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  return {};
}

std::pair<std::int64_t, std::int64_t> FittedInside(std::int64_t w, std::int64_t h,
                                                   const DecodeLimits& limits) {
  const std::int64_t want_w = limits.want_width, want_h = limits.want_height;
  if (want_w <= 0 || want_h <= 0 || w <= 0 || h <= 0 || (w <= want_w && h <= want_h)) {
    return {w, h};
  }
  // The same arithmetic as the fit itself, so that the fit finds nothing left to scale.
  const double rx = static_cast<double>(w) / static_cast<double>(want_w);
  const double ry = static_cast<double>(h) / static_cast<double>(want_h);
  std::int64_t fw = want_w, fh = want_h;
  if (rx > ry) {
    fh = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(h) / rx));
  } else {
    fw = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(w) / ry));
  }
  return {std::clamp<std::int64_t>(fw, 1, w), std::clamp<std::int64_t>(fh, 1, h)};
}

}  // namespace velora::platform
