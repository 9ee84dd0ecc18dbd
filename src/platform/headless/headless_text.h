// The headless text renderer: block glyphs with exact metrics.
#pragma once

#include <memory>

#include "platform/text.h"

namespace velora::platform::headless {

// A font-free text renderer with exact, predictable metrics, so that text placement can
// be tested to the pixel. For a pixel size s (at least 1):
// - the mask is s rows high, with the baseline at row s * 4 / 5;
// - every character (UTF-8 code point; a stray byte counts as one) advances
//   max(1, s / 2) pixels, one more when bold;
// - a character other than the space is a fully covered box over rows 0 to baseline - 1
//   and over its advance less one column (all of it when the advance is 1);
// - underline covers the row baseline + 1 (clamped into the mask), strike-out the row
//   baseline / 2, both across the whole width; italic changes nothing.
// The screen has 96 pixels per inch.
std::unique_ptr<TextRenderer> CreateHeadlessTextRenderer();

}  // namespace velora::platform::headless
