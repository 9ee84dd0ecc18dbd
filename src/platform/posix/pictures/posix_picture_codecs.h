// The decoders behind the posix picture service, each a row of its codec table
// (posix_pictures.cpp). JPEG, PNG, WebP, GIF and TIFF read the file as they go; the
// others work on the whole file in memory. All but JPEG hand their rows to a
// sink in bands (a WholePicture sink when the caller wants the picture in memory), so none of them
// keeps a second full-size copy of the picture. They fill `result` (ok or an error text) and throw
// nothing but what a sink throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/picture_codecs.h"
#include "platform/common/picture_source.h"
#include "platform/pictures.h"

namespace velora::platform::posix {

// Rows handed to a sink at a time by the decoders that convert rows on the way.
inline constexpr std::int32_t kBandRows = 16;

// Turns a decoded picture stored with the given EXIF orientation the right way up (see
// exif::TurnUpright); the alpha plane, when present, follows the pixels.
void ApplyOrientation(DecodedPicture& picture, int orientation);

// A sink that keeps the rows in a picture of its own. Finish clears the row padding,
// drops an alpha plane that turned out fully opaque and moves the pixels into `into`.
class WholePicture final : public PictureRowSink {
 public:
  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override;
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t* alpha) override;
  void Finish(DecodedPicture& into);

 private:
  DecodedPicture picture_;
};

// The result of a decoder that handed every row of a width x height picture to its sink.
DecodeResult Streamed(std::int32_t width, std::int32_t height);

// For a decoder that gathered a picture stored turned: turns it upright by its EXIF
// orientation, hands the rows to `sink` and gives the upright picture's size.
DecodeResult TurnedAndHanded(WholePicture& turned, int orientation, PictureRowSink& sink);

// Band buffers for a decoder that converts its rows before a sink takes them: blue, green,
// red rows `stride` bytes apart and, for pictures with alpha, one alpha byte per pixel;
// `rows` rows.
struct RowBand {
  RowBand(std::int32_t width, bool with_alpha, std::int32_t rows = kBandRows);
  std::uint8_t* Pixels(std::int32_t i) { return pixels.data() + i * stride; }
  std::uint8_t* Alpha(std::int32_t i) { return alpha.empty() ? nullptr : alpha.data() + i * width; }
  // Hands rows first .. first + count - 1 (band rows 0 .. count - 1) to the sink.
  void Hand(PictureRowSink& sink, std::int32_t first, std::int32_t count);

  std::int32_t width;
  std::ptrdiff_t stride;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> alpha;
};

// Splits `width` pixels of blue, green, red, alpha into `bgr` and `alpha`.
void SplitBgra(const std::uint8_t* bgra, std::int32_t width, std::uint8_t* bgr,
               std::uint8_t* alpha);

// libjpeg, reading the file from its start: reduced-scale decoding straight into
// BGR rows, EXIF orientation applied. With a sink, the rows go there (as they are decoded
// when the picture needs no turning) and the result holds no pixels.
DecodeResult DecodeJpeg(PictureSource& file, const DecodeLimits& limits, PictureRowSink* sink);

// libpng, reading the file from its start, rows into the sink as they are decoded
// (an interlaced picture is assembled whole first: its last pass touches every row).
DecodeResult DecodePng(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink);

// libwebp, reading the file from its start: decoded incrementally at the fitted size
// or else the smallest size that keeps the wanted one (libwebp scales while it decodes),
// rows into the sink as they are done.
DecodeResult DecodeWebp(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink);

// giflib, reading the file from its start: the first frame at the size of its own
// rectangle, rows into the sink as they are decoded (an interlaced frame's palette
// indices are gathered whole first); the transparent index gives alpha 0.
DecodeResult DecodeGif(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink);

// libtiff, reading the file (it seeks): the first page, rows into the sink in bands
// of a bounded size; a page stored in another orientation is turned upright.
DecodeResult DecodeTiff(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink);

// libheif: HEIC and AVIF, with the container's rotation and mirroring applied; the rows
// go from libheif's decoded picture to the sink.
DecodeResult DecodeHeif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                        PictureRowSink& sink);

// SDL2_image: the other formats; `type` is SDL_image's name of the format ("PNG", "TGA").
// The rows of SDL_image's surface are converted band by band on their way to the sink.
DecodeResult DecodeWithSdlImage(std::span<const std::uint8_t> bytes, const char* type,
                                const DecodeLimits& limits, PictureRowSink& sink);

}  // namespace velora::platform::posix
