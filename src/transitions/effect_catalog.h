// The effect catalog and the geometry the effects share. Every effect is a pure function
// of (old image in the screen bitmap, new picture, progress, per-transition seed).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "transitions/bitmap.h"
#include "transitions/canvas.h"
#include "transitions/geometry.h"
#include "transitions/rect.h"
#include "transitions/region.h"

namespace velora::transitions {

// Effect numbers: 0 is no effect, 1 to 172 the effects of the catalog.
using TShowStyle = std::int32_t;
inline constexpr TShowStyle kNoEffect = 0;
inline constexpr TShowStyle kStyleCount = 172;

// How a style draws; a row sets the drawing function of its kind and leaves the others
// null.
enum class EffectKind {
  kRectangle,  // a destination and source rectangle, with partial copies first
  kRegion,     // the new picture drawn through a region
  kSelfDrawn,  // pixels computed directly (fade, pivots)
  kProcedure,  // a catalog procedure draws the frame
};

// What a catalog procedure is given. `screen` holds the old image when it is called;
// `picture` is the new picture (read only); both are W x H. `progress` is 1..99. `seed`
// is fixed for one transition and new for the next.
struct EffectArgs {
  Canvas& screen;
  const Bitmap& picture;
  std::int32_t W;
  std::int32_t H;
  std::int32_t X;
  std::int32_t Y;
  std::int32_t progress;
  std::uint32_t seed;
};

// Rectangle styles: the partial copies drawn at once (each followed by an invalidation of
// its destination), and the final destination D and source S that the compositing step
// copies, stretching. A partial copy may be mirrored: its destination is then flipped
// (right < left or bottom < top) and its source clipped to the picture.
struct RectCopy {
  Rect dst;
  Rect src;
  bool clip_src = false;
};
struct RectangleFrame {
  std::array<RectCopy, 3> partial{};
  std::int32_t partial_count = 0;
  Rect dst;
  Rect src;
};

// The drawing functions of the rows, one signature per kind. The built-in families are
// given the style, which picks the member of the family; a catalog procedure is given the
// row's variant (direction, kind) instead.
using RectangleFn = RectangleFrame (*)(TShowStyle style, const FrameGeometry& g);
// The pixels of the new picture that the frame shows. Styles that use random numbers draw
// from the shared generator without reseeding.
using RegionFn = Region (*)(TShowStyle style, const FrameGeometry& g);
// Draws the frame straight into `screen`, which holds the old image; `picture` is the new
// picture of the same size.
using SelfDrawnFn = void (*)(TShowStyle style, Bitmap& screen, const Bitmap& picture,
                             const FrameGeometry& g);
using EffectProc = void (*)(const EffectArgs& args, std::int32_t variant);

// One row of the catalog: the number, the name as stored, the family, how it draws and
// its drawing function.
struct TEffect {
  TShowStyle style = 0;
  std::string_view name;
  std::string_view family;
  EffectKind kind = EffectKind::kProcedure;
  RectangleFn rectangle = nullptr;
  RegionFn region = nullptr;
  SelfDrawnFn self_drawn = nullptr;
  EffectProc proc = nullptr;
  std::int32_t variant = 0;  // for a procedure: the member of its family
};

// Rows of styles 128 to 172, defined with their procedures.
inline constexpr TShowStyle kFirstProcedureStyle = 128;
extern const std::array<TEffect, kStyleCount - kFirstProcedureStyle + 1> kProcedureEffects;

// The whole catalog; EffectOf(s) is the row of style s (1..172). FindEffect answers null
// for a number without a row (0 is no effect).
const std::array<TEffect, kStyleCount>& EffectCatalog();
const TEffect& EffectOf(TShowStyle style);
const TEffect* FindEffect(TShowStyle style);

// The frame of a region or self-drawn style through its catalog row; std::invalid_argument
// when the style's row is not of that kind.
Region BuiltinStyleRegion(TShowStyle style, const FrameGeometry& g);
void DrawSelfDrawnStyle(TShowStyle style, Bitmap& screen, const Bitmap& picture,
                        const FrameGeometry& g);

}  // namespace velora::transitions
