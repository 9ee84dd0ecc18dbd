// Which pictures each platform's saver shows: the formats its decoder's codec table
// decodes by itself, those it decodes only through a codec the user installs, and the
// rest. The authoring tool packs for a saver of either platform from either one.
#pragma once

#include <string_view>

#include "platform/common/picture_sniff.h"

namespace velora::platform {

enum class SaverPlatform {
  kLinux,
  kWindows,
};

enum class FormatSupport {
  kShown,             // every saver of the platform shows it
  kNeedsSystemCodec,  // shown where the system has a codec for it (installed by the user)
  kNotShown,
};

FormatSupport SupportOn(SaverPlatform platform, PictureFormat format);

// "Linux", "Windows".
std::string_view SaverPlatformName(SaverPlatform platform);

}  // namespace velora::platform
