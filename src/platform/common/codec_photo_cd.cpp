// Kodak Photo-CD image packs: the three base resolutions lie uncoded at fixed places
// (192 x 128 at 8 KiB, 384 x 256 at 46 KiB, 768 x 512 at 192 KiB), in the PhotoYCC colour
// space: two rows of luma, then a row of each chroma at half the width, for every pair of
// rows. The larger resolutions (coded as differences from the base) are not read: the
// base is as large as a screen saver's pictures need. A pack whose picture is turned (a
// portrait) is turned upright.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

struct BaseCopy {
  std::int32_t width;
  std::int32_t height;
  std::uint64_t at;
  std::int32_t eighths;  // of the base resolution
};

constexpr std::array<BaseCopy, 3> kCopies = {{
    {192, 128, 4 * 2048, 2},
    {384, 256, 23 * 2048, 4},
    {768, 512, 96 * 2048, 8},
}};

std::uint8_t Clip(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// PhotoYCC to blue, green, red: luma scaled so that reference white is 255, the chroma
// centred on 156 and 137; the highlights above white are clipped.
void YccToBgr(unsigned y, unsigned c1, unsigned c2, std::uint8_t* bgr) {
  const double l = 1.3584 * y;
  const double cb = 2.2179 * (static_cast<double>(c1) - 156);
  const double cr = 1.8215 * (static_cast<double>(c2) - 137);
  bgr[0] = Clip(l + cb);
  bgr[1] = Clip(l - 0.194 * cb - 0.509 * cr);
  bgr[2] = Clip(l + cr);
}

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  r.Seek(0xE02);
  // The turn the picture needs, as an EXIF orientation: a quarter counterclockwise, a
  // half, three quarters.
  static constexpr int kOrientations[] = {1, 8, 3, 6};
  const int orientation = kOrientations[r.U8() & 3];
  const bool swap = orientation == 6 || orientation == 8;
  // The smallest copy the file holds that keeps the wanted size (of the upright picture).
  const std::int64_t upright_w = swap ? 512 : 768, upright_h = swap ? 768 : 512;
  const auto [need_w, need_h] = limits.fit_inside ? FittedInside(upright_w, upright_h, limits)
                                                  : std::pair<std::int64_t, std::int64_t>{
                                                        limits.want_width, limits.want_height};
  const BaseCopy* copy = nullptr;
  for (const BaseCopy& c : kCopies) {
    const std::uint64_t end = c.at + static_cast<std::uint64_t>(c.width) * c.height * 3 / 2;
    if (end > r.Size()) break;
    copy = &c;
    const std::int64_t w = swap ? c.height : c.width, h = swap ? c.width : c.height;
    if (w >= need_w && h >= need_h) break;
  }
  if (copy == nullptr) return Refused("damaged picture: the Photo-CD pack holds no picture");

  const std::int32_t w = copy->width;
  std::vector<std::uint8_t> pair(static_cast<std::size_t>(w) * 3);
  std::optional<WholePicture> turned;
  if (orientation != 1) turned.emplace();
  DecodeResult result;
  {
    BandedRows rows(turned ? *turned : sink, limits, w, copy->height, false);
    r.Seek(copy->at);
    for (std::int32_t y = 0; y < copy->height; y += 2) {
      r.Read(pair.data(), pair.size());
      if (r.Ended()) break;
      const std::uint8_t* c1 = pair.data() + 2 * w;
      const std::uint8_t* c2 = c1 + w / 2;
      bool more = true;
      for (int half = 0; half < 2 && more; ++half) {
        const std::uint8_t* luma = pair.data() + half * w;
        std::uint8_t* out = rows.Pixels();
        for (std::int32_t x = 0; x < w; ++x) YccToBgr(luma[x], c1[x / 2], c2[x / 2], out + 3 * x);
        more = rows.Done();
      }
      if (!more) break;
    }
    result = rows.Result("damaged picture: the Photo-CD picture is cut off");
  }
  if (!result.ok) return result;
  if (turned) result = TurnedAndHanded(*turned, orientation, sink);
  result.picture.scale_eighths = copy->eighths;
  return result;
}

}  // namespace

CodecAnswer DecodePhotoCd(PictureSource& file, const PictureSniff& sniff,
                          const DecodeLimits& limits, PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
