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
#include "platform/common/picture_rows.h"
#include "platform/common/picture_source.h"
#include "platform/pictures.h"

namespace velora::platform::posix {

// libjpeg, reading the file from its start: reduced-scale decoding straight into
// BGR rows, EXIF orientation applied. With a sink, the rows go there (as they are decoded
// when the picture needs no turning) and the result holds no pixels.
DecodeResult DecodeJpeg(PictureSource& file, const DecodeLimits& limits, PictureRowSink* sink);

// libpng, reading the file from its start, rows into the sink as they are decoded
// (an interlaced picture is assembled whole first: its last pass touches every row).
DecodeResult DecodePng(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink);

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
