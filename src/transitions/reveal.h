// Showing the new picture through a region: how every family that draws through a region
// puts its frame on the screen.
#pragma once

#include <utility>

#include "transitions/bitmap.h"
#include "transitions/blit.h"
#include "transitions/canvas.h"
#include "transitions/region.h"

namespace velora::transitions {

// Draws the whole picture into the screen inside the region and, when the screen has a
// clip region, inside that too.
inline void RevealThrough(Canvas& screen, const Bitmap& picture, Region region) {
  if (const Region* clip = screen.Clip()) region = region & *clip;
  Draw(screen.View(), 0, 0, picture.View(), &region);
}

}  // namespace velora::transitions
