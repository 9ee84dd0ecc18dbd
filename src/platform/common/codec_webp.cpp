// WebP through libwebp's incremental decoder: the file is read in pieces, libwebp scales
// each decoded row to the size asked for on the way, and the rows it has finished go to
// the sink after every piece.
#include "platform/common/codec_webp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/picture_rows.h"

namespace velora::platform {
namespace {

// Bytes read from the file at a time.
constexpr std::size_t kPiece = std::size_t{1} << 18;

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

// The smallest size, keeping the aspect ratio, that is at least want_w x want_h; the
// stored size when that is already no larger or no size is wanted. A scaled side is
// rounded up, so the wanted side that sets the scale is met exactly.
std::pair<std::int64_t, std::int64_t> ScaledSize(std::int64_t w, std::int64_t h,
                                                 std::int64_t want_w, std::int64_t want_h) {
  if (want_w <= 0 || want_h <= 0 || w <= want_w || h <= want_h) return {w, h};
  if (want_w * h >= want_h * w) return {want_w, (h * want_w + w - 1) / w};
  return {(w * want_h + h - 1) / h, want_h};
}

struct DecoderCloser {
  const WebpLibrary* webp;
  void operator()(WebPIDecoder* d) const { webp->IDelete(d); }
};

}  // namespace

DecodeResult DecodeWebp(const WebpLibrary* webp, PictureSource& file, const DecodeLimits& limits,
                        PictureRowSink& sink) {
  if (webp == nullptr) {
    return Fail("WebP pictures need the libwebp library, which is not installed");
  }
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t have = file.Read(piece.data(), piece.size());
  WebPBitstreamFeatures features{};
  const VP8StatusCode header =
      webp->GetFeaturesInternal(piece.data(), have, &features, WEBP_DECODER_ABI_VERSION);
  if (header == VP8_STATUS_NOT_ENOUGH_DATA) return Fail("damaged WebP: the data ends early");
  if (header != VP8_STATUS_OK) return Fail("damaged WebP: not a WebP picture");
  if (features.has_animation) return Fail("animated WebP pictures are not supported");
  if (std::string refused = CheckPictureSize(features.width, features.height, limits);
      !refused.empty()) {
    return Fail(refused);
  }
  const auto [width, height] =
      limits.fit_inside
          ? FittedInside(features.width, features.height, limits)
          : ScaledSize(features.width, features.height, limits.want_width, limits.want_height);
  const bool has_alpha = features.has_alpha != 0;
  // A lossless picture (and the alpha plane of a lossy one) is decoded whole by libwebp
  // before it is scaled: four bytes a pixel (one for a lossy picture's alpha).
  const std::int64_t stored = std::int64_t{features.width} * features.height;
  const std::int64_t whole = features.format == 2 ? stored * 4 : has_alpha ? stored : 0;
  if (std::string memory = CheckPictureMemory(features.width, features.height, whole, limits);
      !memory.empty()) {
    return Fail(memory);
  }

  WebPDecoderConfig config;
  if (!webp->InitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) {
    return Fail("the libwebp library does not match");
  }
  config.output.colorspace = has_alpha ? MODE_BGRA : MODE_BGR;
  if (width != features.width || height != features.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(width);
    config.options.scaled_height = static_cast<int>(height);
  }
  // The decoded rows live in libwebp's output buffer until the decoder is deleted.
  struct OutputFree {
    const WebpLibrary* webp;
    WebPDecBuffer* buffer;
    ~OutputFree() { webp->FreeDecBuffer(buffer); }
  } output_free{webp, &config.output};
  std::unique_ptr<WebPIDecoder, DecoderCloser> decoder(webp->IDecode(nullptr, 0, &config),
                                                       DecoderCloser{webp});
  if (!decoder) return Fail("not enough memory to decode the picture");

  DecodeResult result;
  DecodedPicture& p = result.picture;
  p.width = static_cast<std::int32_t>(width);
  p.height = static_cast<std::int32_t>(height);
  p.stride = (p.width * 3 + 3) & ~3;
  p.scale_eighths = static_cast<std::int32_t>((width * 8 + features.width / 2) / features.width);
  sink.Begin(p.width, p.height, has_alpha);
  RowBand band(has_alpha ? p.width : 0, has_alpha);
  std::int32_t handed = 0;
  for (;;) {
    const VP8StatusCode status = webp->IAppend(decoder.get(), piece.data(), have);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) {
      return Fail("damaged WebP: the data cannot be decoded");
    }
    int last_y = 0, stride = 0;
    const std::uint8_t* rows = webp->IDecGetRGB(decoder.get(), &last_y, nullptr, nullptr, &stride);
    if (rows != nullptr && last_y > handed) {
      const std::int32_t ready = std::min(static_cast<std::int32_t>(last_y), p.height);
      if (!has_alpha) {
        sink.Rows(handed, ready - handed, rows + static_cast<std::ptrdiff_t>(handed) * stride,
                  stride, nullptr);
        handed = ready;
      }
      while (handed < ready) {
        const std::int32_t count = std::min(kBandRows, ready - handed);
        for (std::int32_t i = 0; i < count; ++i) {
          SplitBgra(rows + static_cast<std::ptrdiff_t>(handed + i) * stride, p.width,
                    band.Pixels(i), band.Alpha(i));
        }
        band.Hand(sink, handed, count);
        handed += count;
      }
    }
    if (status == VP8_STATUS_OK) break;
    have = file.Read(piece.data(), piece.size());
    if (have == 0) return Fail("damaged WebP: the data ends early");
  }
  if (handed != p.height) return Fail("damaged WebP: rows are missing");
  result.ok = true;
  return result;
}

}  // namespace velora::platform
