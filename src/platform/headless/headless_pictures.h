// The headless picture decoder: formats written with the standard library alone.
#pragma once

#include <memory>
#include <span>

#include "platform/common/picture_codecs.h"
#include "platform/pictures.h"

namespace velora::platform::headless {

// Decodes what tests and offline rendering write with the standard library alone:
// uncompressed Windows bitmaps (24-bit, and 32-bit plain or with channel masks, an alpha
// mask giving an alpha plane) and binary Netpbm maps (P5 gray, P6 colour, P7 gray or RGB
// with or without alpha). The format is recognised from the content by the portable
// sniff, whose damaged-header checks apply here too; pictures are always decoded at full
// scale. HeadlessPictureCodecs() are its rows, in the order they are tried.
std::unique_ptr<PictureDecoder> CreateHeadlessPictureDecoder();
std::span<const PictureCodec> HeadlessPictureCodecs();

}  // namespace velora::platform::headless
