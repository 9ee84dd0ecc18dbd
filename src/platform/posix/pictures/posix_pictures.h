// The Linux picture decoder.
#pragma once

#include <memory>
#include <span>

#include "platform/common/picture_codecs.h"
#include "platform/pictures.h"

namespace velora::platform::posix {

// libjpeg, libpng, giflib, libwebp, libtiff, libheif and SDL2_image as rows of one codec
// table (the rows, in the order they are tried, are PosixPictureCodecs()).
std::unique_ptr<PictureDecoder> CreatePosixPictureDecoder();
std::span<const PictureCodec> PosixPictureCodecs();

}  // namespace velora::platform::posix
