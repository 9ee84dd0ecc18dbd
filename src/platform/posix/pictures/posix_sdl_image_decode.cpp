// The other formats through SDL2_image (opened when first needed): its surface's rows
// converted band by band on their way to the sink.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/pictures/posix_picture_codecs.h"
#include "platform/posix/pictures/posix_picture_libs.h"

namespace velora::platform::posix {
namespace {

using Bytes = std::span<const std::uint8_t>;

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

// One row of a surface with a palette of 1, 2, 4 or 8 bits per pixel: the colours, and
// alpha 0 where the pixel is the colour key.
void FromPalette(const SDL_Surface& surface, const std::uint8_t* in, std::optional<Uint32> key,
                 std::uint8_t* bgr, std::uint8_t* alpha) {
  // Palette indices are packed several to a byte, so each pixel needs its byte, its place in that
  // byte and a mask. With 4 bits, per_byte is 2 and mask is 15.
  const SDL_Palette* palette = surface.format->palette;
  const int bits = SDL_BITSPERPIXEL(surface.format->format);
  const bool low_first = SDL_PIXELORDER(surface.format->format) == SDL_BITMAPORDER_4321;
  const int per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < surface.w; ++x, bgr += 3) {
    const int slot = x % per_byte;
    // Pixel 10 of a 1-bit row is slot 2 of byte 1: the shift is 8 - 1 - 2 = 5 when the leftmost
    // pixel sits in the high bits, and 2 when it sits in the low bits.
    const int shift = bits == 8 ? 0 : (low_first ? slot * bits : 8 - bits - slot * bits);
    const unsigned index = (in[x / per_byte] >> shift) & mask;
    // An index past the end of the palette, which a file can contain, gives opaque black rather
    // than a read beyond the colours.
    const SDL_Color c = index < static_cast<unsigned>(palette->ncolors) ? palette->colors[index]
                                                                        : SDL_Color{0, 0, 0, 255};
    bgr[0] = c.b;
    bgr[1] = c.g;
    bgr[2] = c.r;
    // The key is compared with the index, not the colour, so another entry of the same colour
    // stays visible.
    if (alpha != nullptr) alpha[x] = key && index == *key ? 0 : c.a;
  }
}

// Alpha 0 where a pixel of a surface without a palette is the colour key.
void ApplyColourKey(const SDL_Surface& surface, const std::uint8_t* in, Uint32 key,
                    std::uint8_t* alpha) {
  const int bytes = surface.format->BytesPerPixel;
  // A shift by 32 would be undefined for a 32-bit value, so four-byte pixels get their mask
  // directly. Three bytes give 0xFFFFFF.
  const Uint32 mask = bytes >= 4 ? 0xFFFFFFFFu : (Uint32{1} << (8 * bytes)) - 1;
  for (int x = 0; x < surface.w; ++x, in += bytes) {
    Uint32 value = 0;
    // Copying only the pixel's own bytes avoids an unaligned read, and one past the end of the row
    // at the last three-byte pixel.
    std::memcpy(&value, in, static_cast<std::size_t>(bytes));
    if ((value & mask) == (key & mask)) alpha[x] = 0;
  }
}

}  // namespace

// SDL_image builds the whole surface first. Its size, colour key and palette are then settled
// before sink.Begin, because has_alpha is announced there and holds for every band. A conversion
// that fails later returns an error after the sink may already have received some bands.
DecodeResult DecodeWithSdlImage(Bytes bytes, const char* type, const DecodeLimits& limits,
                                PictureRowSink& sink) {
  const SdlImageLibrary* img = SdlImage();
  if (img == nullptr) {
    return Fail("this picture format needs the SDL2_image library, which is not installed");
  }
  // SDL reads from the caller's memory without copying it, so `bytes` must outlive the load. The
  // decoder's limit of 1 << 30 bytes a file keeps the size within an int.
  SDL_RWops* rw = img->RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) return Fail(std::string("cannot read the picture: ") + img->GetError());
  // The 1 hands `rw` to SDL_image, which closes it on failure as well, so it must not be closed
  // here.
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> loaded(img->LoadTyped_RW(rw, 1, type),
                                                              img->FreeSurface);
  if (!loaded) return Fail(std::string("damaged picture: ") + img->GetError());
  // This checks the surface actually built. For an icon it is the first check on the decoded size,
  // as SdlImageRow leaves icons out of its memory check.
  if (std::string refused = CheckPictureSize(loaded->w, loaded->h, limits); !refused.empty()) {
    return Fail(refused);
  }
  SDL_Surface& surface = *loaded;
  const Uint32 format = surface.format->format;
  std::optional<Uint32> key;
  if (Uint32 k = 0; img->HasColorKey(&surface) && img->GetColorKey(&surface, &k) == 0) key = k;
  // FromPalette divides a byte into equal slots, so only depths that divide 8 are let through, and
  // only with a palette to look colours up in.
  const bool indexed = SDL_ISPIXELFORMAT_INDEXED(format) && surface.format->palette != nullptr &&
                       SDL_BITSPERPIXEL(format) <= 8 && 8 % SDL_BITSPERPIXEL(format) == 0;
  if (SDL_ISPIXELFORMAT_INDEXED(format) && !indexed) {
    return Fail("damaged picture: a palette picture without its palette");
  }
  const bool has_alpha = SDL_ISPIXELFORMAT_ALPHA(format) || key.has_value();
  if (SDL_MUSTLOCK(&surface)) img->LockSurface(&surface);
  // Unlocks on every way out, including an exception from the sink. It is declared after `loaded`
  // and so destroyed before it: the surface is unlocked before it is freed.
  struct Unlock {
    const SdlImageLibrary* img;
    SDL_Surface* surface;
    ~Unlock() {
      if (SDL_MUSTLOCK(surface)) img->UnlockSurface(surface);
    }
  } unlock{img, &surface};

  // Each band is converted from the surface's own format on its way to the sink.
  RowBand band(surface.w, has_alpha);
  // Only direct-colour surfaces with alpha or a key need this four-byte staging band; the other
  // two paths write straight into `band`.
  std::vector<std::uint8_t> bgra(
      !indexed && has_alpha ? static_cast<std::size_t>(surface.w) * 4 * kBandRows : 0);
  const auto* pixels = static_cast<const std::uint8_t*>(surface.pixels);
  sink.Begin(surface.w, surface.h, has_alpha);
  for (std::int32_t first = 0; first < surface.h; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, surface.h - first);
    // Rows lie `pitch` bytes apart, which can be more than the pixels take up. The offset is
    // widened before multiplying so that a large surface does not overflow 32 bits.
    const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(first) * surface.pitch;
    if (indexed) {
      for (std::int32_t i = 0; i < count; ++i) {
        FromPalette(surface, in + static_cast<std::ptrdiff_t>(i) * surface.pitch, key,
                    band.Pixels(i), band.Alpha(i));
      }
    } else if (!has_alpha) {
      // One call converts all `count` rows, writing them band.stride bytes apart, so no separate
      // copy into the band is needed.
      if (img->ConvertPixels(surface.w, count, format, in, surface.pitch, SDL_PIXELFORMAT_BGR24,
                             band.Pixels(0), static_cast<int>(band.stride)) != 0) {
        return Fail(std::string("cannot convert the picture: ") + img->GetError());
      }
    } else {
      if (img->ConvertPixels(surface.w, count, format, in, surface.pitch, SDL_PIXELFORMAT_BGRA32,
                             bgra.data(), surface.w * 4) != 0) {
        return Fail(std::string("cannot convert the picture: ") + img->GetError());
      }
      for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* alpha = band.Alpha(i);
        SplitBgra(bgra.data() + static_cast<std::size_t>(i) * surface.w * 4, surface.w,
                  band.Pixels(i), alpha);
        // A format without alpha bits gets here only because of its key. Its rows are made opaque
        // first; done after ApplyColourKey, this would wipe out the transparent pixels.
        if (!SDL_ISPIXELFORMAT_ALPHA(format)) std::memset(alpha, 255, surface.w);
        if (key) {
          // The key is in the surface's own pixel format, so it is compared with the source row
          // `in` and not with the converted colours.
          ApplyColourKey(surface, in + static_cast<std::ptrdiff_t>(i) * surface.pitch, *key, alpha);
        }
      }
    }
    band.Hand(sink, first, count);
  }
  return Streamed(surface.w, surface.h);
}

}  // namespace velora::platform::posix
