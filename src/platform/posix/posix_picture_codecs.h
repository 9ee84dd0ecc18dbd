// The decoders behind the posix picture service: JPEG reads the file as it goes, the
// others work on the whole file in memory.
// They fill `result` (ok or an error text) and throw nothing but what a sink throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/pictures.h"

namespace velora::platform::posix {

// Turns a decoded picture stored with the given EXIF orientation the right way up (see
// exif::TurnUpright); the alpha plane, when present, follows the pixels.
void ApplyOrientation(DecodedPicture& picture, int orientation);

// Refusal text for a picture whose stored size is outside the limits; empty when it fits.
std::string CheckPictureSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits);

// libjpeg, reading the open file from its start: reduced-scale decoding straight into
// BGR rows, EXIF orientation applied. With a sink, the rows go there (as they are decoded
// when the picture needs no turning) and the result holds no pixels.
DecodeResult DecodeJpeg(std::FILE* file, const DecodeLimits& limits, PictureRowSink* sink);

// libheif: HEIC and AVIF, with the container's rotation and mirroring applied.
DecodeResult DecodeHeif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// SDL2_image: the other formats; `type` is SDL_image's name of the format ("PNG", "TGA").
DecodeResult DecodeWithSdlImage(std::span<const std::uint8_t> bytes, const char* type,
                                const DecodeLimits& limits);

}  // namespace velora::platform::posix
