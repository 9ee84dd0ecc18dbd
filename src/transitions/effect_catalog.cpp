// The effect catalog: every effect's row, joined from the families' tables.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "transitions/effect_catalog.h"
#include "transitions/rect_styles.h"
#include "transitions/region_styles.h"
#include "transitions/self_drawn_styles.h"

namespace velora::transitions {

namespace {

// Styles 1 to 127, drawn by the control's built-in families. The names are as the catalog
// stores them, misspellings and repeats included.
// clang-format off
constexpr std::array<TEffect, kFirstProcedureStyle - 1> kBuiltinEffects = {{
    {.style = 1, .name = "Expand from right", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 2, .name = "Expand from left", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 3, .name = "Slide in from right", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 4, .name = "Slide in from left", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 5, .name = "Reveal from left", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 6, .name = "Reveal from right", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 7, .name = "Expand in from right", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 8, .name = "Expand in from left", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 9, .name = "Expand in to middle", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 10, .name = "Expand out from middle", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 11, .name = "Reveal out from middle", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 12, .name = "Reveal in from sides", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 13, .name = "Expand in from sides", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 14, .name = "Unroll from left", .family = "Unroll",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 15, .name = "Unroll from right", .family = "Unroll",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 16, .name = "Build up from right", .family = "Build up",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 17, .name = "Build up from left", .family = "Build up",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 18, .name = "Expand from bottom", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 19, .name = "Expand from top", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 20, .name = "Slide in from bottom", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 21, .name = "Slide in from top", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 22, .name = "Reveal from top", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 23, .name = "Reveal from bottom", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 24, .name = "Expand in from bottom", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 25, .name = "Expand in from top", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 26, .name = "Expand in to middle (horiz)", .family = "Expand in",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 27, .name = "Expand out from middle (horiz)", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 28, .name = "Reveal from middle (horiz)", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 29, .name = "Slide in from top / bottom", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 30, .name = "Expand in from top / bottom", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 31, .name = "Unroll from top", .family = "Unroll",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 32, .name = "Unroll from bottom", .family = "Unroll",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 33, .name = "Expand from bottom", .family = "Build up",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 34, .name = "Expand in from top", .family = "Build up",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 35, .name = "Expand from bottom right", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 36, .name = "Expand from top right", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 37, .name = "Expand from top left", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 38, .name = "Expand from bottom left", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 39, .name = "Slide in from bottom right", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 40, .name = "Slide in from top right", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 41, .name = "Slide in from top left", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 42, .name = "Slide in from bottom left", .family = "Slide",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 43, .name = "Reveal from top left", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 44, .name = "Reveal from bottom left", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 45, .name = "Reveal from bottom right", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 46, .name = "Reveal from top right", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 47, .name = "Appear and Contract to top left", .family = "Appear and contract",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 48, .name = "Appear and Contract to bottom left", .family = "Appear and contract",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 49, .name = "Appear and Contract to bottom right", .family = "Appear and contract",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 50, .name = "Appear and Contract to top right", .family = "Appear and contract",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 51, .name = "Appear and Contract to middle", .family = "Appear and contract",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 52, .name = "Expand out from centre", .family = "Expand",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 53, .name = "Reveal out from centre", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 54, .name = "Reveal in to centre", .family = "Reveal",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 55, .name = "Quarters Reveal in to middle", .family = "Quarters",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 56, .name = "Quarters Expand to middle", .family = "Quarters",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 57, .name = "Quarters Slide in to middle", .family = "Quarters",
     .kind = EffectKind::kRectangle, .rectangle = RectangleStyleFrame},
    {.style = 58, .name = "Curved Reveal from left", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 59, .name = "Curved Reveal from right", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 60, .name = "Bars in from right", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 61, .name = "Bars in from left", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 62, .name = "Bars left then right", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 63, .name = "Bars right then left", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 64, .name = "Bars from both sides", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 65, .name = "Uneven shred from right", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 66, .name = "Uneven shred from left", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 67, .name = "Uneven shred out from middle (horiz)", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 68, .name = "Uneven shred in to middle (horiz)", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 69, .name = "Curved Reveal from top", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 70, .name = "Curved Reveal from bottom", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 71, .name = "Bars from bottom", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 72, .name = "Bars from top", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 73, .name = "Bars top then bottom", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 74, .name = "Bars bottom then top", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 75, .name = "Bars from top and bottom", .family = "Bars",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 76, .name = "Unven shred from bottom", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 77, .name = "Uneven shred from top", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 78, .name = "Uneven shred from horizon", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 79, .name = "Uneven shred in to horizon", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 80, .name = "Curved reveal from top left", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 81, .name = "Curved reveal from top right", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 82, .name = "Curved reveal from bottom left", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 83, .name = "Curved reveal from bottom right", .family = "Curved reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 84, .name = "Elliptic reveal out from centre", .family = "Elliptic reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 85, .name = "Elliptic reveal in to centre", .family = "Elliptic reveal",
     .kind = EffectKind::kRegion, .region = RoundedStyleRegion},
    {.style = 86, .name = "Criss Cross reveal from bottom right", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 87, .name = "Criss Cross reveal from top right", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 88, .name = "Criss Cross reveal from bottom left", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 89, .name = "Criss Cross reveal from top left", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 90, .name = "Criss Cross reveal bounce from top left", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 91, .name = "Criss Cross reveal bounce from bottom left", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 92, .name = "Criss Cross reveal bounce from top right", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 93, .name = "Criss Cross reveal bounce from bottom right", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 94, .name = "Criss Cross reveal from right top and bottom", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 95, .name = "Criss Cross reveal from left top and bottom", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 96, .name = "Criss Cross reveal from left right and bottom", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 97, .name = "Criss Cross reveal from left right and top", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 98, .name = "Criss Cross reveal from top left right and bottom", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = BarsStyleRegion},
    {.style = 99, .name = "Criss Cross reveal from bottom left top right", .family = "Criss cross",
     .kind = EffectKind::kRegion, .region = CrossedBarsStyleRegion},
    {.style = 100, .name = "Uneven shred from bottom and right", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 101, .name = "Uneven shred from top and right", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 102, .name = "Uneven shred from bottom and left", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 103, .name = "Uneven shred from top and left", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 104, .name = "Uneven shred from horiz and right", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 105, .name = "Uneven shred from horiz and left", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 106, .name = "Uneven shred from bottom and vert middle", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 107, .name = "Uneven shred from top and vert middle", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 108, .name = "Uneven shred from centre", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 109, .name = "Uneven shred to centre", .family = "Uneven shred",
     .kind = EffectKind::kRegion, .region = ShredStyleRegion},
    {.style = 110, .name = "Reveal diagonal from top left", .family = "Diagonal reveal",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 111, .name = "Reveal diagonal from top right", .family = "Diagonal reveal",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 112, .name = "Reveal diagonal from bottom left", .family = "Diagonal reveal",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 113, .name = "Reveal diagonal from bottom right", .family = "Diagonal reveal",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 114, .name = "Diagonal sweep from top left bottom right anticlockwise", .family = "Diagonal sweep",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 115, .name = "Diagonal sweep from top left bottom right clockwise", .family = "Diagonal sweep",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 116, .name = "Starburst clockwise from center", .family = "Starburst",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 117, .name = "Starburst anticlockwise from center", .family = "Triangular shred",
     .kind = EffectKind::kRegion, .region = TriangleStyleRegion},
    {.style = 118, .name = "Fade", .family = "Fade",
     .kind = EffectKind::kSelfDrawn, .self_drawn = DrawFadeStyle},
    {.style = 119, .name = "Triangular shred", .family = "Pivot",
     .kind = EffectKind::kSelfDrawn, .self_drawn = DrawPivotStyle},
    {.style = 120, .name = "Pivot from top left", .family = "Pivot",
     .kind = EffectKind::kSelfDrawn, .self_drawn = DrawPivotStyle},
    {.style = 121, .name = "Pivot from bottom left", .family = "Pivot",
     .kind = EffectKind::kSelfDrawn, .self_drawn = DrawPivotStyle},
    {.style = 122, .name = "Pivot from top right", .family = "Pivot",
     .kind = EffectKind::kSelfDrawn, .self_drawn = DrawPivotStyle},
    {.style = 123, .name = "Pivot from bottom right", .family = "Speckle",
     .kind = EffectKind::kRegion, .region = SpeckleStyleRegion},
    {.style = 124, .name = "Speckle appear from right", .family = "Speckle",
     .kind = EffectKind::kRegion, .region = SpeckleStyleRegion},
    {.style = 125, .name = "Speckle appear from left", .family = "Speckle",
     .kind = EffectKind::kRegion, .region = SpeckleStyleRegion},
    {.style = 126, .name = "Speckle appear from bottom", .family = "Speckle",
     .kind = EffectKind::kRegion, .region = SpeckleStyleRegion},
    {.style = 127, .name = "Speckle appear from top", .family = "Random squares",
     .kind = EffectKind::kRegion, .region = RandomSquaresStyleRegion},
}};
// clang-format on

constexpr bool Numbered(const auto& rows, TShowStyle first) {
  // The row at index i must carry style first + i, so with first = 1 the row at index 57 must be
  // style 58. A gap, a duplicate or two swapped rows breaks the equality at the first misplaced
  // row and ends the scan there.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].style != first + static_cast<TShowStyle>(i)) return false;
  // Reached when no row was out of step; a table without rows also passes, so this check says
  // nothing about how many rows there are. The count is asserted separately, before JoinCatalog.
  return true;
}
// FindEffect turns a style into an index by subtracting one and never searches, so a row out of
// place would silently draw another effect. This stops the build instead: were the row for style 5
// deleted, index 4 would hold style 6 where 5 is expected. A new built-in row therefore has to go
// in at its numeric position.
static_assert(Numbered(kBuiltinEffects, 1));

// Every row names the drawing function of its kind and no other.
constexpr bool DrawsByItsKind(const TEffect& e) {
  // Each comparison yields a bool that counts as 0 or 1, so the sum is the number of drawing
  // functions the row names. A row with both a rectangle and a region function gives 2, a row with
  // none gives 0.
  const int set = (e.rectangle != nullptr) + (e.region != nullptr) + (e.self_drawn != nullptr) +
                  (e.proc != nullptr);
  // Exactly one function must be set. Zero would leave the dispatchers with a null pointer to
  // call, and with two the row would name a function that its kind never selects.
  if (set != 1) return false;
  // The count alone does not tie the function to the kind: a row marked kRegion that sets only its
  // rectangle function has a count of 1 and is caught here. Since one pointer is known to be set,
  // finding the kind's own pointer non-null also proves that the other three are null.
  switch (e.kind) {
    // Among the built-in rows this kind covers styles 1 to 57, which all share
    // RectangleStyleFrame.
    case EffectKind::kRectangle:
      return e.rectangle != nullptr;
    // BuiltinStyleRegion relies on this case: it tests only the kind before calling the region
    // pointer, so a kRegion row with a null pointer must not get into the catalog.
    case EffectKind::kRegion:
      return e.region != nullptr;
    // DrawSelfDrawnStyle relies on this case in the same way, calling the self_drawn pointer after
    // testing only the kind.
    case EffectKind::kSelfDrawn:
      return e.self_drawn != nullptr;
    // No row of kBuiltinEffects has this kind. A row that does must set proc and leave the other
    // three pointers null.
    case EffectKind::kProcedure:
      return e.proc != nullptr;
  }
  // Reached only when kind holds a value outside the four cases, and such a row is rejected. The
  // switch has no default label, so a compiler that warns about unhandled enumerators can point
  // here when a kind is added; until it gets a case, rows of the new kind fail the check.
  return false;
}
// Works both in a constant expression, for the assertion on the built-in table below, and at run
// time, where JoinCatalog applies it to both tables. It takes any range of TEffect rows and looks
// only at the kind and the function pointers, not at style, name or family.
constexpr bool AllDrawByTheirKind(const auto& rows) {
  // Rows are taken by reference, so nothing is copied, and the first bad row ends the scan. The
  // result does not tell which row failed.
  for (const TEffect& e : rows)
    if (!DrawsByItsKind(e)) return false;
  // An empty table passes as well, because no row contradicts its kind.
  return true;
}
// GCC cannot compare a function's address with null in a constant expression when it keeps
// null-pointer checks (the sanitizer build); JoinCatalog checks every row again at start.
#if !defined(__SANITIZE_ADDRESS__)
static_assert(AllDrawByTheirKind(kBuiltinEffects));
#endif
// The two tables together must fill the catalog exactly. JoinCatalog depends on this: with more
// rows its second copy would write past the end of the array, and with fewer the last styles would
// be left as default rows that FindEffect would still hand out. Adding or removing an effect
// therefore means changing kStyleCount too.
static_assert(kBuiltinEffects.size() + kProcedureEffects.size() == kStyleCount);

// Builds the joined table in two stages: first it checks the rows, then it copies them, so a
// catalog that breaks the rules is never returned. EffectCatalog is the only caller and keeps the
// result, which is why the cost of checking and copying every row is paid once.
std::array<TEffect, kStyleCount> JoinCatalog() {
  // The procedure rows get both checks here. The built-in rows get only the function check, since
  // their numbering is already asserted at compile time. Numbered starts at kFirstProcedureStyle
  // so that the second table continues where the first stops: after 127 built-in rows its first
  // row must be style 128. A failure in any of the three throws before anything is copied.
  if (!Numbered(kProcedureEffects, kFirstProcedureStyle) ||
      !AllDrawByTheirKind(kProcedureEffects) || !AllDrawByTheirKind(kBuiltinEffects))
    throw std::logic_error("catalog rows out of order or without their drawing function");
  // The braces value-initialise every row, so no field is indeterminate before the copies. None of
  // these default rows survives, because the two tables add up to kStyleCount.
  std::array<TEffect, kStyleCount> all{};
  // Styles 1 to 127 land at indices 0 to 126, which keeps the rule that a style sits at index
  // style - 1.
  std::copy(kBuiltinEffects.begin(), kBuiltinEffects.end(), all.begin());
  // The destination starts right behind the built-in rows, at index 127, so style 128 lands at 127
  // and the index rule holds across the seam. Swapping the two blocks, or starting at another
  // offset, would make every lookup return the wrong row.
  std::copy(kProcedureEffects.begin(), kProcedureEffects.end(),
            all.begin() + kBuiltinEffects.size());
  // Returned by value; the caller's static object receives the finished table, so no reference to
  // this local escapes.
  return all;
}

}  // namespace

// Gives access to the one joined table, in style order. The reference stays valid until static
// objects are destroyed at program exit, so callers may keep pointers and references to its rows,
// but they neither own nor change them.
const std::array<TEffect, kStyleCount>& EffectCatalog() {
  // Initialised on the first call and not at program start; C++ guarantees that threads arriving
  // together wait for a single initialisation. If JoinCatalog throws, the object counts as
  // uninitialised: the exception reaches the caller and the next call tries again.
  static const std::array<TEffect, kStyleCount> catalog = JoinCatalog();
  return catalog;
}

// The lookup the other functions here go through. An unknown style is reported as null and not as
// an exception, which suits callers that only want to ask whether a style exists. A valid style
// can still throw std::logic_error if the catalog fails its checks while being built.
const TEffect* FindEffect(TShowStyle style) {
  // Styles count from 1, so 0 and negative values are refused along with anything above
  // kStyleCount. The test must come before the subtraction below: style 0 would become -1 and,
  // cast to an unsigned index, a huge number. Refused styles return without building the catalog.
  if (style < 1 || style > kStyleCount) return nullptr;
  // Style 58 reads index 57, the first of the curved reveals. This direct indexing is correct only
  // because both tables are checked to be numbered without gaps. The pointer refers into the
  // static catalog and must not be deleted.
  return &EffectCatalog()[static_cast<std::size_t>(style - 1)];
}

// For callers that take a valid style as given: the result is a reference, so there is no null to
// test, and a style outside 1 to kStyleCount becomes an exception.
const TEffect& EffectOf(TShowStyle style) {
  const TEffect* effect = FindEffect(style);
  // This must stay ahead of the dereference below, since FindEffect answers null for a bad style.
  if (effect == nullptr) throw std::out_of_range("effect style out of range");
  return *effect;
}

// Calls the region function named in the style's row and returns the region it makes. Among the
// built-in rows these are styles 58 to 117 and 123 to 127; a rectangle or self-drawn style is
// refused even though it is in the catalog.
Region BuiltinStyleRegion(TShowStyle style, const FrameGeometry& g) {
  const TEffect* effect = FindEffect(style);
  // The null test has to come first, as the || then skips reading the kind of a row that does not
  // exist. Both failures give the same std::invalid_argument, unlike the std::out_of_range of
  // EffectOf: style 0 has no row, and style 118 has one of another kind. The message carries the
  // style number.
  if (effect == nullptr || effect->kind != EffectKind::kRegion)
    throw std::invalid_argument("not a region style: " + std::to_string(style));
  // No null test is needed here, because every row in the catalog has passed DrawsByItsKind. The
  // style goes along with the geometry because several rows share one function: styles 58 and 59
  // both lead to RoundedStyleRegion, and only the number tells them apart.
  return effect->region(style, g);
}

// Counterpart of BuiltinStyleRegion for effects that produce pixels and not a region. There is no
// return value: the row's function gets the screen bitmap as a modifiable reference, while the
// picture is read-only to it. Among the built-in rows these are styles 118 to 122.
void DrawSelfDrawnStyle(TShowStyle style, Bitmap& screen, const Bitmap& picture,
                        const FrameGeometry& g) {
  const TEffect* effect = FindEffect(style);
  // Checked before any drawing, so a refused style leaves the screen as it was. Style 123, for
  // instance, has a row but is a region style, and it throws here just as an unknown number does.
  if (effect == nullptr || effect->kind != EffectKind::kSelfDrawn)
    throw std::invalid_argument("not a self-drawn style: " + std::to_string(style));
  // Style 118 goes to DrawFadeStyle and styles 119 to 122 to DrawPivotStyle, which receives the
  // style number to distinguish its four rows. The pointer cannot be null for this kind once the
  // catalog has been built.
  effect->self_drawn(style, screen, picture, g);
}

}  // namespace velora::transitions
