// The formats each platform's saver shows, as its codec table decodes them (the tests of
// each backend check the table against its rows).
#include "platform/common/picture_platforms.h"

namespace velora::platform {

FormatSupport SupportOn(SaverPlatform platform, PictureFormat format) {
  switch (format) {
    // Both: the system's or our libraries of the common formats, libwebp, the portable
    // codecs.
    case PictureFormat::kJpeg:
    case PictureFormat::kPng:
    case PictureFormat::kGif:
    case PictureFormat::kWebp:
    case PictureFormat::kTiff:
    case PictureFormat::kBmp:
    case PictureFormat::kIco:
    case PictureFormat::kTga:
    case PictureFormat::kPcx:
    case PictureFormat::kPnm:
    case PictureFormat::kPam:
    case PictureFormat::kSgi:
    case PictureFormat::kPsd:
    case PictureFormat::kPsp:
    case PictureFormat::kPhotoCd:
    case PictureFormat::kAutodesk:
    case PictureFormat::kHalo:
      return FormatSupport::kShown;
    // libheif on Linux; on Windows the codecs that the user installs from the store.
    case PictureFormat::kHeic:
    case PictureFormat::kAvif:
      return platform == SaverPlatform::kLinux ? FormatSupport::kShown
                                               : FormatSupport::kNeedsSystemCodec;
    // SDL2_image's formats on Linux; the imaging component of Windows has no codec for
    // them.
    case PictureFormat::kXcf:
    case PictureFormat::kQoi:
    case PictureFormat::kCur:
    case PictureFormat::kLbm:
    case PictureFormat::kXpm:
    case PictureFormat::kXv:
      return platform == SaverPlatform::kLinux ? FormatSupport::kShown : FormatSupport::kNotShown;
    // Played by GDI on Windows, by our own player elsewhere.
    case PictureFormat::kWmf:
    case PictureFormat::kEmf:
      return FormatSupport::kShown;
  }
  return FormatSupport::kNotShown;
}

std::string_view SaverPlatformName(SaverPlatform platform) {
  return platform == SaverPlatform::kWindows ? "Windows" : "Linux";
}

}  // namespace velora::platform
