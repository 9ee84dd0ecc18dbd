// The region families: rounded and elliptic reveals, bars, criss-crosses, shreds, diagonal
// triangles, speckles and random squares, with the builders they share. Regions are in
// frame coordinates and may reach outside the frame; they are only ever used clipped to
// it.
#pragma once

#include <cstdint>

#include "transitions/effect_catalog.h"
#include "transitions/geometry.h"
#include "transitions/rect.h"
#include "transitions/region.h"

namespace velora::transitions {

// How the bars of one pass grow: the pass over rows grows across the width, the pass over
// columns across the height; "end" is the right (bottom), "start" the left (top).
enum class BarKind : std::int32_t {
  kNone = 0,
  kFromEnd = 1,
  kFromStart = 2,
  kBothSides = 3,     // alternate bars from both sides
  kStartThenEnd = 4,  // every other bar from the start, then the others from the end
  kEndThenStart = 5,  // the opposite order
};

// How the ragged bands of one shred pass grow.
enum class ShredKind : std::int32_t {
  kNone = 0,
  kFromEnd = 1,
  kFromStart = 2,
  kOutFromMiddle = 3,
  kInToMiddle = 4,
};

// Which end the solid part of a speckle pass grows from.
enum class SpeckleKind : std::int32_t { kNone = 0, kFromEnd = 1, kFromStart = 2 };

// Bars five pixels thick every ten pixels, growing by `x_ext` across the width (rows,
// kind_h) and by `y_ext` across the height (columns, kind_v). An extent past the frame's
// size is the second phase, which fills the other bars; a first-phase bar within `lead`
// pixels of completion is completed.
Region CreateBarsRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                        std::int32_t height, std::int32_t lead, BarKind kind_h, BarKind kind_v);

// Bands five pixels thick whose ends are ragged by fresh draws from the shared generator
// (none once the extent reaches the frame's size).
Region CreateShredRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                         std::int32_t height, ShredKind kind_h, ShredKind kind_v);

// A solid part of extent `x_ext` (`y_ext`) plus loose cells drawn at random in a zone ahead
// of its edge.
Region CreateSpeckleRegion(std::int32_t x_ext, std::int32_t y_ext, std::int32_t width,
                           std::int32_t height, SpeckleKind kind_h, SpeckleKind kind_v);

// Squares on a grid, each chosen with a chance of `progress` percent; a new random set on
// every call.
Region CreateRandomSquaresRegion(std::int32_t width, std::int32_t height, std::int32_t progress);

// The filled triangle of three points, generated inside `limit` only.
Region CreateTriangleRegion(Point a, Point b, Point c, const Rect& limit);

// The regions of the region families' members: `variant` indexes the family's table
// (std::out_of_range for one outside it). The regions are in frame coordinates and may
// reach outside the frame.
Region RoundedStyleRegion(std::int32_t variant, const FrameGeometry& g);      // curved, elliptic
Region BarsStyleRegion(std::int32_t variant, const FrameGeometry& g);         // bars, criss-cross
Region CrossedBarsStyleRegion(std::int32_t variant, const FrameGeometry& g);  // bars met by bars
Region ShredStyleRegion(std::int32_t variant, const FrameGeometry& g);
Region TriangleStyleRegion(std::int32_t variant, const FrameGeometry& g);  // diagonal, starburst
Region SpeckleStyleRegion(std::int32_t variant, const FrameGeometry& g);
Region RandomSquaresStyleRegion(std::int32_t variant, const FrameGeometry& g);

// The drawing functions of the region families. Each builds its member's region at every
// progress value (the builders that draw from the shared generator draw for every frame)
// and shows the new picture through it between the first and the last frame.
void DrawRoundedStyle(const EffectArgs& args, FrameOut& out);
void DrawBarsStyle(const EffectArgs& args, FrameOut& out);
void DrawCrossedBarsStyle(const EffectArgs& args, FrameOut& out);
void DrawShredStyle(const EffectArgs& args, FrameOut& out);
void DrawTriangleStyle(const EffectArgs& args, FrameOut& out);
void DrawSpeckleStyle(const EffectArgs& args, FrameOut& out);
void DrawRandomSquaresStyle(const EffectArgs& args, FrameOut& out);

// The region through which the row of `style` shows the new picture at geometry `g`;
// std::invalid_argument when the row is not of a region family, or there is no row.
Region StyleRegion(TShowStyle style, const FrameGeometry& g);

}  // namespace velora::transitions
