// The rectangle family (styles 1 to 57): the copies each frame is drawn with.
#pragma once

#include "transitions/effect_catalog.h"

namespace velora::transitions {

// The partial copies and the final destination and source of `style` at geometry `g`.
RectangleFrame RectangleStyleFrame(TShowStyle style, const FrameGeometry& g);

}  // namespace velora::transitions
