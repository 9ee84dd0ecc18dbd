#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/pictures.h"

// The decoders behind the posix picture service, each over the whole file in memory.
// They fill `result` (ok or an error text) and never throw.
namespace velora::platform::posix {

// Refusal text for a picture whose stored size is outside the limits; empty when it fits.
std::string CheckPictureSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits);

// libjpeg: reduced-scale decoding straight into BGR rows, EXIF orientation applied.
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// libheif: HEIC and AVIF, with the container's rotation and mirroring applied.
DecodeResult DecodeHeif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// SDL2_image: the other formats; `type` is SDL_image's name of the format ("PNG", "TGA").
DecodeResult DecodeWithSdlImage(std::span<const std::uint8_t> bytes, const char* type,
                                const DecodeLimits& limits);

}  // namespace velora::platform::posix
