// WebP through libwebp's incremental decoder, the same on every platform: the Linux
// backend opens libwebp when a picture first needs it, the Windows builds link it in
// (built from Debian's source package). The backend hands the decoder its functions.
#pragma once

#include <webp/decode.h>

#include "platform/common/picture_codecs.h"

namespace velora::platform {

// libwebp's incremental decoder (WebPGetFeatures and WebPInitDecoderConfig are inline
// wrappers of the *Internal functions, called here with the header's ABI version).
struct WebpLibrary {
  decltype(&WebPGetFeaturesInternal) GetFeaturesInternal;
  decltype(&WebPInitDecoderConfigInternal) InitDecoderConfigInternal;
  decltype(&WebPIDecode) IDecode;
  decltype(&WebPIAppend) IAppend;
  decltype(&WebPIDecGetRGB) IDecGetRGB;
  decltype(&WebPIDelete) IDelete;
  decltype(&WebPFreeDecBuffer) FreeDecBuffer;
};

// Reads the file from its start: decoded incrementally at the fitted size or else the
// smallest size that keeps the wanted one (libwebp scales while it decodes), rows into
// the sink as they are done. `webp` null: the library is missing.
DecodeResult DecodeWebp(const WebpLibrary* webp, PictureSource& file, const DecodeLimits& limits,
                        PictureRowSink& sink);

}  // namespace velora::platform
