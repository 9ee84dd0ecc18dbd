// The sizes every effect draws one frame with, derived from the picture's size, the
// progress and the step.
#pragma once

#include <cstdint>

namespace velora::transitions {

// The sizes one frame is drawn with: W and H the picture's size, p the progress 0..100,
// X and Y the extents (the longer side scaled first, keeping the proportions; X = W and
// Y = H at p = 100), P the bar lead (max(W, H) scaled by the step over 90).
struct FrameGeometry {
  std::int32_t W = 0;
  std::int32_t H = 0;
  std::int32_t p = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t P = 0;
};
FrameGeometry MakeGeometry(std::int32_t width, std::int32_t height, std::int32_t progress,
                           std::int32_t step);

}  // namespace velora::transitions
