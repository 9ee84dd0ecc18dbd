// The Windows picture decoder over the imaging component.
#pragma once

#include <memory>

#include "platform/pictures.h"

namespace velora::platform::win32 {

// Pictures through the Windows Imaging Component: every format the system has a codec
// for (JPEG, PNG, GIF, BMP, TIFF, ICO, and HEIC, WebP or AVIF where installed). A JPEG
// larger than wanted is decoded at a reduced scale where the codec offers one; its EXIF
// orientation is read from the file by the core's own reader and applied here.
std::unique_ptr<PictureDecoder> CreateWicPictureDecoder();

}  // namespace velora::platform::win32
