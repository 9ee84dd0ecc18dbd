// The row helpers every codec table's rows share: the picture kept whole from a sink, the
// bands of converted rows, the turn upright by an EXIF orientation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/exif.h"
#include "platform/common/picture_rows.h"

namespace velora::platform {

// Carries decoded rows to a sink, either band by band or by way of a picture kept whole. A codec
// that converts its rows writes them through BandedRows, which hands over its RowBand each time it
// fills. One whose picture is stored turned gathers it in a WholePicture, and TurnedAndHanded
// finishes, turns and delivers it, since turning needs all the rows. Pixel rows are padded to 4
// bytes; alpha rows are packed, one byte a pixel.
void ApplyOrientation(DecodedPicture& picture, int orientation) {
  // 1 is already upright, and values outside 1 to 8 leave the picture as it is.
  if (orientation < 2 || orientation > 8) return;
  const std::int32_t w = picture.width;
  const std::int32_t h = picture.height;
  if (w <= 0 || h <= 0) return;
  const bool swap = exif::OrientationSwapsAxes(orientation);
  const std::int32_t out_w = swap ? h : w;
  const std::int32_t out_h = swap ? w : h;
  const std::int32_t out_stride = (out_w * 3 + 3) & ~3;
  PixelBytes pixels(static_cast<std::size_t>(out_stride) * out_h);
  exif::TurnUpright(orientation, {picture.pixels.data(), w, h, picture.stride, 3}, pixels.data(),
                    out_stride);
  picture.width = out_w;
  picture.height = out_h;
  picture.stride = out_stride;
  picture.pixels = std::move(pixels);
  ClearRowPadding(picture);
  // Uses the old w and h, as the picture already holds the new ones; a plane without exactly one
  // byte for each pixel is dropped.
  if (picture.alpha.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    std::vector<std::uint8_t> alpha(picture.alpha.size());
    exif::TurnUpright(orientation, {picture.alpha.data(), w, h, w, 1}, alpha.data(), out_w);
    picture.alpha = std::move(alpha);
  } else {
    picture.alpha.clear();
  }
}

void WholePicture::Begin(std::int32_t width, std::int32_t height, bool has_alpha) {
  DecodedPicture& p = picture_;
  p.width = width;
  p.height = height;
  // Three bytes a pixel, rounded up to a multiple of 4: a width of 5 gives 15, stored as 16.
  p.stride = (width * 3 + 3) & ~3;
  p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(height));
  p.alpha.clear();
  if (has_alpha) p.alpha.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void WholePicture::Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
                        std::ptrdiff_t stride, const std::uint8_t* alpha) {
  DecodedPicture& p = picture_;
  const std::size_t used = static_cast<std::size_t>(p.width) * 3;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t y = static_cast<std::size_t>(first + i);
    // The source stride is signed, so a buffer stored bottom-up works too; only width * 3 bytes
    // are copied, and Finish clears the padding.
    std::memcpy(p.pixels.data() + y * p.stride, pixels + i * stride, used);
    if (alpha != nullptr && !p.alpha.empty()) {
      std::memcpy(p.alpha.data() + y * p.width, alpha + static_cast<std::size_t>(i) * p.width,
                  static_cast<std::size_t>(p.width));
    }
  }
}

void WholePicture::Finish(DecodedPicture& into) {
  ClearRowPadding(picture_);
  // An empty plane passes this test too, so a picture without alpha takes the same path.
  if (std::all_of(picture_.alpha.begin(), picture_.alpha.end(),
                  [](std::uint8_t a) { return a == 255; })) {
    picture_.alpha = {};
  }
  // Set field by field, so that the format IntoSink has already named in `into` stays.
  into.width = picture_.width;
  into.height = picture_.height;
  into.stride = picture_.stride;
  into.pixels = std::move(picture_.pixels);
  into.alpha = std::move(picture_.alpha);
}

DecodeResult Streamed(std::int32_t width, std::int32_t height) {
  DecodeResult result;
  result.picture.width = width;
  result.picture.height = height;
  result.picture.stride = (width * 3 + 3) & ~3;
  result.ok = true;
  return result;
}

DecodeResult TurnedAndHanded(WholePicture& turned, int orientation, PictureRowSink& sink) {
  DecodeResult result;
  turned.Finish(result.picture);
  ApplyOrientation(result.picture, orientation);
  DeliverRows(result.picture, sink);
  result.ok = true;
  return result;
}

RowBand::RowBand(std::int32_t band_width, bool with_alpha, std::int32_t rows)
    : width(band_width), stride((static_cast<std::ptrdiff_t>(band_width) * 3 + 3) & ~3) {
  pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows));
  if (with_alpha) {
    alpha.resize(static_cast<std::size_t>(band_width) * static_cast<std::size_t>(rows));
  }
}

void RowBand::Hand(PictureRowSink& sink, std::int32_t first, std::int32_t count) {
  sink.Rows(first, count, pixels.data(), stride, alpha.empty() ? nullptr : alpha.data());
}

void SplitBgra(const std::uint8_t* bgra, std::int32_t width, std::uint8_t* bgr,
               std::uint8_t* alpha) {
  for (std::int32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = bgra[0];
    bgr[1] = bgra[1];
    bgr[2] = bgra[2];
    alpha[x] = bgra[3];
  }
}

BandedRows::BandedRows(PictureRowSink& sink, const DecodeLimits& limits, std::int32_t width,
                       std::int32_t height, bool alpha)
    : sink_(sink), limits_(limits), height_(height), band_(width, alpha) {
  sink_.Begin(width, height, alpha);
}

bool BandedRows::Done() {
  // Row() already counts the row just written: 40 rows go out as bands of 16, 16 and 8, the last
  // when 32 + 8 reaches the height.
  if (++in_band_ == kBandRows || Row() == height_) {
    band_.Hand(sink_, first_, in_band_);
    first_ += in_band_;
    in_band_ = 0;
    if (DecodeTimeIsUp(limits_)) return false;
  }
  return true;
}

DecodeResult BandedRows::Result(std::string_view missing) const {
  // Only missing rows make a refusal: when time runs out at the last band, Done gives false but
  // the picture is complete and still ok.
  if (!Complete()) {
    if (DecodeTimeIsUp(limits_)) return TookTooLong(limits_);
    return Refused(std::string(missing));
  }
  return Streamed(band_.width, height_);
}

}  // namespace velora::platform
