// The frame geometry the effects share: extents and bar lead from the progress.
#include <algorithm>

#include "common/mul_div.h"
#include "transitions/geometry.h"

namespace velora::transitions {

FrameGeometry MakeGeometry(std::int32_t width, std::int32_t height, std::int32_t progress,
                           std::int32_t step) {
  FrameGeometry g;
  g.W = width;
  g.H = height;
  g.p = progress;
  // The longer side is scaled first; a square counts as wide.
  if (width >= height) {
    g.X = MulDiv(width, progress, 100);
    g.Y = width == 0 ? 0 : MulDiv(g.X, height, width);
  } else {
    g.Y = MulDiv(height, progress, 100);
    g.X = height == 0 ? 0 : MulDiv(g.Y, width, height);
  }
  g.P = MulDiv(std::max(width, height), step, 90);
  return g;
}

}  // namespace velora::transitions
