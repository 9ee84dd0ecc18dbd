#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora::platform {

// A decoded picture: 8-bit blue, green, red per pixel, rows padded to four bytes, and,
// for pictures with transparent parts, one alpha byte per pixel (rows unpadded).
struct DecodedPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> alpha;  // empty when the picture is opaque
  // The scale the decoder used: 1, or 1/2, 1/4, 1/8 of the stored size when asked to
  // stay near a size, as denominator (1, 2, 4, 8).
  std::int32_t scale_denominator = 1;
  std::string format;  // "jpeg", "png", "gif", ... as recognised from the content
};

struct DecodeLimits {
  // When not 0: the decoder may decode at a reduced scale as long as the result stays at
  // least this large on both axes (the fitting then scales it down the rest of the way).
  std::int32_t want_width = 0;
  std::int32_t want_height = 0;
  // Pictures larger than this are refused rather than decoded.
  std::int64_t max_pixels = std::int64_t{300} * 1000 * 1000;
  std::int32_t max_side = 65535;
};

struct DecodeResult {
  bool ok = false;
  std::string error;  // why the file was refused, when not ok
  DecodedPicture picture;
};

// Decodes picture files. The format is recognised from the content; the extension is
// only a hint where the content is ambiguous.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  virtual DecodeResult Decode(std::string_view path, const DecodeLimits& limits) = 0;
};

}  // namespace velora::platform
