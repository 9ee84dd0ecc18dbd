// The picture service: decoded pictures, decode limits, row sinks and the decoder interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velora::platform {

// An allocator that leaves new bytes uninitialised: decoders write every byte of a
// picture, and zero-filling tens of megabytes first would cost about as much again.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  UninitializedAllocator() noexcept = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Pixel bytes of a decoded picture; resize() leaves the new bytes undefined.
using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// A decoded picture: 8-bit blue, green, red per pixel, rows padded to four bytes, and,
// for pictures with transparent parts, one alpha byte per pixel (rows unpadded).
struct DecodedPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  PixelBytes pixels;                // padding bytes at the row ends are zero
  std::vector<std::uint8_t> alpha;  // empty when the picture is opaque
  // The scale the decoder used, in eighths of the stored size: 8 is the stored size, 4
  // half of it, 3 three eighths; less than 8 only when asked to stay near a size.
  std::int32_t scale_eighths = 8;
  std::string format;  // "jpeg", "png", "gif", ... as recognised from the content
};

// Sets the bytes between the end of each row's pixels and the next row to zero, for
// decoders that write only the pixels.
inline void ClearRowPadding(DecodedPicture& p) {
  const std::size_t used = static_cast<std::size_t>(p.width) * 3;
  const std::size_t stride = static_cast<std::size_t>(p.stride);
  if (p.width <= 0 || p.height <= 0 || stride <= used) return;
  for (std::size_t y = 0; y < static_cast<std::size_t>(p.height); ++y) {
    std::memset(p.pixels.data() + y * stride + used, 0, stride - used);
  }
}

struct DecodeLimits {
  // When not 0: the decoder may decode at a reduced scale as long as the result stays at
  // least this large on both axes (the fitting then scales it down the rest of the way).
  std::int32_t want_width = 0;
  std::int32_t want_height = 0;
  // Set when the picture is going to be fitted inside want_width x want_height keeping its
  // aspect ratio: a decoder may then go down to that fitted size (the picture's sides
  // times the smaller of want_width / width and want_height / height, to the nearest
  // whole pixel, halves to even) instead of staying at least the wanted size on both axes.
  bool fit_inside = false;
  // Pictures larger than this are refused rather than decoded.
  std::int64_t max_pixels = std::int64_t{300} * 1000 * 1000;
  std::int32_t max_side = 65535;
  // The memory one decode may hold for the picture beyond the rows it hands on (a codec's
  // buffers of the whole picture: a progressive JPEG's coefficients, an interlaced PNG, a
  // library's whole decoded surface), and the time it may take. 0: as follows from the
  // wanted size (see DecodeBoundsOf in platform/common/picture_codecs.h). A picture that
  // cannot be shown within them is refused as too large.
  std::int64_t max_bytes = 0;
  std::int64_t max_milliseconds = 0;
  // When the decode must have ended, on the steady clock in nanoseconds since its epoch;
  // 0: not yet set. The codec table's driver sets it from max_milliseconds as it starts.
  std::int64_t deadline_ns = 0;
};

struct DecodeResult {
  bool ok = false;
  std::string error;  // why the file was refused, when not ok
  DecodedPicture picture;
};

// Receives a picture row by row, top to bottom, while it is decoded, so that it can be
// scaled or copied on the way without the whole picture ever being held at its decoded
// size. Begin comes once, before any row; every row of the picture then arrives exactly
// once, in order. A sink may throw; the decoding then stops and the exception goes on.
class PictureRowSink {
 public:
  virtual ~PictureRowSink() = default;
  // The upright picture's size at the scale decoded, and whether rows come with alpha.
  virtual void Begin(std::int32_t width, std::int32_t height, bool has_alpha) = 0;
  // Rows first .. first + count - 1: blue, green, red bytes, rows `stride` bytes apart;
  // `alpha` one byte per pixel, rows `width` bytes apart, or nullptr when opaque.
  virtual void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
                    std::ptrdiff_t stride, const std::uint8_t* alpha) = 0;
};

// Hands a decoded picture's rows to a sink, all at once, then frees the picture's pixels
// and alpha (its size and format stay).
inline void DeliverRows(DecodedPicture& p, PictureRowSink& sink) {
  const bool alpha =
      p.alpha.size() == static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  sink.Begin(p.width, p.height, alpha);
  if (p.width > 0 && p.height > 0) {
    sink.Rows(0, p.height, p.pixels.data(), p.stride, alpha ? p.alpha.data() : nullptr);
  }
  p.pixels = {};
  p.alpha = {};
}

// Decodes picture files. The format is recognised from the content; the extension is
// only a hint where the content is ambiguous.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  virtual DecodeResult Decode(std::string_view path, const DecodeLimits& limits) = 0;
  // Decodes into `sink` instead of memory. The result is the same as Decode's except that
  // the picture has no pixels or alpha: they went to the sink (when ok). Decoders that
  // cannot stream decode the whole picture and then deliver it.
  virtual DecodeResult DecodeRows(std::string_view path, const DecodeLimits& limits,
                                  PictureRowSink& sink) {
    DecodeResult r = Decode(path, limits);
    if (r.ok) DeliverRows(r.picture, sink);
    return r;
  }
};

}  // namespace velora::platform
