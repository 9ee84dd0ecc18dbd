// Drawing one frame of an effect straight through its drawing function, as the control
// does once it has reset the screen to the old image.
#pragma once

#include <cstdint>

#include "transitions/bitmap.h"
#include "transitions/canvas.h"
#include "transitions/effect_catalog.h"
#include "transitions/geometry.h"

namespace velora::transitions::testing {

// Member `variant` of the family drawn by `draw`, at `progress` with the bar lead of
// `step`, onto `screen` (the picture's size); the areas it reports changed.
inline FrameOut DrawMember(EffectFn draw, std::int32_t variant, Canvas& screen,
                           const Bitmap& picture, std::int32_t progress, std::int32_t step,
                           std::uint32_t seed, TransitionState& state) {
  const FrameGeometry g = MakeGeometry(picture.Width(), picture.Height(), progress, step);
  const EffectArgs args{.screen = screen,
                        .picture = picture,
                        .W = g.W,
                        .H = g.H,
                        .X = g.X,
                        .Y = g.Y,
                        .P = g.P,
                        .progress = progress,
                        .seed = seed,
                        .variant = variant,
                        .state = state};
  FrameOut out;
  draw(args, out);
  return out;
}

// The same for the row of a style.
inline FrameOut DrawRow(TShowStyle style, Canvas& screen, const Bitmap& picture,
                        std::int32_t progress, std::int32_t step, std::uint32_t seed,
                        TransitionState& state) {
  const TEffect& row = EffectOf(style);
  return DrawMember(row.draw.Function(), row.variant, screen, picture, progress, step, seed, state);
}

}  // namespace velora::transitions::testing
