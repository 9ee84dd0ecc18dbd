#pragma once

#include "transitions/bitmap.h"

namespace velora::slideshow {

// Scales the whole of `src` into the whole of `dst` with a proper filter, each axis on
// its own: area averaging where it shrinks, bilinear where it enlarges. For preparing
// pictures once; the frames of a transition keep their nearest-neighbour stretches.
void ResampleInto(transitions::BitmapView dst, transitions::ConstBitmapView src);

}  // namespace velora::slideshow
