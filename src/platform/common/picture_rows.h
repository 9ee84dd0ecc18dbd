// The rows of a picture on their way from a codec to a sink, as every codec table's rows
// hand them: bands of converted rows, the picture kept whole when the caller wants it in
// memory, the turn upright by an EXIF orientation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/picture_codecs.h"
#include "platform/pictures.h"

namespace velora::platform {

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

// Hands a codec's rows to a sink band by band, top to bottom: Begin goes to the sink at
// once; the codec writes each row into Pixels() (and Alpha(), when the picture has alpha)
// and calls Done(), and every kBandRows rows (and the last ones) go to the sink. The
// decode's time bound is checked at each band.
class BandedRows {
 public:
  BandedRows(PictureRowSink& sink, const DecodeLimits& limits, std::int32_t width,
             std::int32_t height, bool alpha);
  std::uint8_t* Pixels() { return band_.Pixels(in_band_); }
  std::uint8_t* Alpha() { return band_.Alpha(in_band_); }
  // The row is written; false when the decode's time is up (the codec then stops).
  bool Done();
  // The number of the next row to write.
  std::int32_t Row() const { return first_ + in_band_; }
  bool Complete() const { return Row() == height_; }
  // The result of a codec that wrote every row: the picture's size, ok; or, when rows
  // are missing, why.
  DecodeResult Result(std::string_view missing = "damaged picture: rows are missing") const;

 private:
  PictureRowSink& sink_;
  const DecodeLimits& limits_;
  std::int32_t height_;
  RowBand band_;
  std::int32_t first_ = 0;
  std::int32_t in_band_ = 0;
};

// The result of a codec that handed its rows to `sink` (or, when `sink` is null, to a
// picture of its own): `decode` is called with the sink to use; the format is named
// from the sniff and a picture kept whole is finished.
template <class Decode>
CodecAnswer IntoSink(const PictureSniff& sniff, PictureRowSink* sink, Decode decode) {
  std::optional<WholePicture> whole;
  PictureRowSink& rows = sink != nullptr ? *sink : whole.emplace();
  DecodeResult result = decode(rows);
  if (!result.ok) return result;
  result.picture.format = std::string(PictureFormatName(*sniff.format));
  if (whole) whole->Finish(result.picture);
  return result;
}

}  // namespace velora::platform
