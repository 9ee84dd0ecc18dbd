// The Windows text renderer over GDI.
#pragma once

#include <memory>

#include "platform/text.h"

namespace velora::platform::win32 {

// Text through GDI: the requested font drawn anti-aliased into a coverage mask;
// characters the font lacks are drawn with an installed font that has them.
std::unique_ptr<TextRenderer> CreateGdiTextRenderer();

}  // namespace velora::platform::win32
