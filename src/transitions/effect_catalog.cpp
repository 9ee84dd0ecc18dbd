// The effect catalog: every effect's row, joined from the families' tables.
#include <algorithm>
#include <stdexcept>

#include "transitions/effects.h"

namespace velora::transitions {

namespace {

// Styles 1 to 127 are drawn by the control itself; their rows carry no procedure. The
// names are as the catalog stores them, misspellings and repeats included.
constexpr std::array<TEffect, kFirstProcedureStyle - 1> kBuiltinEffects = {{
    {1, "Expand from right", "Expand", EffectKind::kRectangle, nullptr, 0},
    {2, "Expand from left", "Expand", EffectKind::kRectangle, nullptr, 0},
    {3, "Slide in from right", "Slide", EffectKind::kRectangle, nullptr, 0},
    {4, "Slide in from left", "Slide", EffectKind::kRectangle, nullptr, 0},
    {5, "Reveal from left", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {6, "Reveal from right", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {7, "Expand in from right", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {8, "Expand in from left", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {9, "Expand in to middle", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {10, "Expand out from middle", "Expand", EffectKind::kRectangle, nullptr, 0},
    {11, "Reveal out from middle", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {12, "Reveal in from sides", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {13, "Expand in from sides", "Expand", EffectKind::kRectangle, nullptr, 0},
    {14, "Unroll from left", "Unroll", EffectKind::kRectangle, nullptr, 0},
    {15, "Unroll from right", "Unroll", EffectKind::kRectangle, nullptr, 0},
    {16, "Build up from right", "Build up", EffectKind::kRectangle, nullptr, 0},
    {17, "Build up from left", "Build up", EffectKind::kRectangle, nullptr, 0},
    {18, "Expand from bottom", "Expand", EffectKind::kRectangle, nullptr, 0},
    {19, "Expand from top", "Expand", EffectKind::kRectangle, nullptr, 0},
    {20, "Slide in from bottom", "Slide", EffectKind::kRectangle, nullptr, 0},
    {21, "Slide in from top", "Slide", EffectKind::kRectangle, nullptr, 0},
    {22, "Reveal from top", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {23, "Reveal from bottom", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {24, "Expand in from bottom", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {25, "Expand in from top", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {26, "Expand in to middle (horiz)", "Expand in", EffectKind::kRectangle, nullptr, 0},
    {27, "Expand out from middle (horiz)", "Expand", EffectKind::kRectangle, nullptr, 0},
    {28, "Reveal from middle (horiz)", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {29, "Slide in from top / bottom", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {30, "Expand in from top / bottom", "Expand", EffectKind::kRectangle, nullptr, 0},
    {31, "Unroll from top", "Unroll", EffectKind::kRectangle, nullptr, 0},
    {32, "Unroll from bottom", "Unroll", EffectKind::kRectangle, nullptr, 0},
    {33, "Expand from bottom", "Build up", EffectKind::kRectangle, nullptr, 0},
    {34, "Expand in from top", "Build up", EffectKind::kRectangle, nullptr, 0},
    {35, "Expand from bottom right", "Expand", EffectKind::kRectangle, nullptr, 0},
    {36, "Expand from top right", "Expand", EffectKind::kRectangle, nullptr, 0},
    {37, "Expand from top left", "Expand", EffectKind::kRectangle, nullptr, 0},
    {38, "Expand from bottom left", "Expand", EffectKind::kRectangle, nullptr, 0},
    {39, "Slide in from bottom right", "Slide", EffectKind::kRectangle, nullptr, 0},
    {40, "Slide in from top right", "Slide", EffectKind::kRectangle, nullptr, 0},
    {41, "Slide in from top left", "Slide", EffectKind::kRectangle, nullptr, 0},
    {42, "Slide in from bottom left", "Slide", EffectKind::kRectangle, nullptr, 0},
    {43, "Reveal from top left", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {44, "Reveal from bottom left", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {45, "Reveal from bottom right", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {46, "Reveal from top right", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {47, "Appear and Contract to top left", "Appear and contract", EffectKind::kRectangle, nullptr,
     0},
    {48, "Appear and Contract to bottom left", "Appear and contract", EffectKind::kRectangle,
     nullptr, 0},
    {49, "Appear and Contract to bottom right", "Appear and contract", EffectKind::kRectangle,
     nullptr, 0},
    {50, "Appear and Contract to top right", "Appear and contract", EffectKind::kRectangle, nullptr,
     0},
    {51, "Appear and Contract to middle", "Appear and contract", EffectKind::kRectangle, nullptr,
     0},
    {52, "Expand out from centre", "Expand", EffectKind::kRectangle, nullptr, 0},
    {53, "Reveal out from centre", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {54, "Reveal in to centre", "Reveal", EffectKind::kRectangle, nullptr, 0},
    {55, "Quarters Reveal in to middle", "Quarters", EffectKind::kRectangle, nullptr, 0},
    {56, "Quarters Expand to middle", "Quarters", EffectKind::kRectangle, nullptr, 0},
    {57, "Quarters Slide in to middle", "Quarters", EffectKind::kRectangle, nullptr, 0},
    {58, "Curved Reveal from left", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {59, "Curved Reveal from right", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {60, "Bars in from right", "Bars", EffectKind::kRegion, nullptr, 0},
    {61, "Bars in from left", "Bars", EffectKind::kRegion, nullptr, 0},
    {62, "Bars left then right", "Bars", EffectKind::kRegion, nullptr, 0},
    {63, "Bars right then left", "Bars", EffectKind::kRegion, nullptr, 0},
    {64, "Bars from both sides", "Bars", EffectKind::kRegion, nullptr, 0},
    {65, "Uneven shred from right", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {66, "Uneven shred from left", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {67, "Uneven shred out from middle (horiz)", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {68, "Uneven shred in to middle (horiz)", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {69, "Curved Reveal from top", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {70, "Curved Reveal from bottom", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {71, "Bars from bottom", "Bars", EffectKind::kRegion, nullptr, 0},
    {72, "Bars from top", "Bars", EffectKind::kRegion, nullptr, 0},
    {73, "Bars top then bottom", "Bars", EffectKind::kRegion, nullptr, 0},
    {74, "Bars bottom then top", "Bars", EffectKind::kRegion, nullptr, 0},
    {75, "Bars from top and bottom", "Bars", EffectKind::kRegion, nullptr, 0},
    {76, "Unven shred from bottom", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {77, "Uneven shred from top", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {78, "Uneven shred from horizon", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {79, "Uneven shred in to horizon", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {80, "Curved reveal from top left", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {81, "Curved reveal from top right", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {82, "Curved reveal from bottom left", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {83, "Curved reveal from bottom right", "Curved reveal", EffectKind::kRegion, nullptr, 0},
    {84, "Elliptic reveal out from centre", "Elliptic reveal", EffectKind::kRegion, nullptr, 0},
    {85, "Elliptic reveal in to centre", "Elliptic reveal", EffectKind::kRegion, nullptr, 0},
    {86, "Criss Cross reveal from bottom right", "Criss cross", EffectKind::kRegion, nullptr, 0},
    {87, "Criss Cross reveal from top right", "Criss cross", EffectKind::kRegion, nullptr, 0},
    {88, "Criss Cross reveal from bottom left", "Criss cross", EffectKind::kRegion, nullptr, 0},
    {89, "Criss Cross reveal from top left", "Criss cross", EffectKind::kRegion, nullptr, 0},
    {90, "Criss Cross reveal bounce from top left", "Criss cross", EffectKind::kRegion, nullptr, 0},
    {91, "Criss Cross reveal bounce from bottom left", "Criss cross", EffectKind::kRegion, nullptr,
     0},
    {92, "Criss Cross reveal bounce from top right", "Criss cross", EffectKind::kRegion, nullptr,
     0},
    {93, "Criss Cross reveal bounce from bottom right", "Criss cross", EffectKind::kRegion, nullptr,
     0},
    {94, "Criss Cross reveal from right top and bottom", "Criss cross", EffectKind::kRegion,
     nullptr, 0},
    {95, "Criss Cross reveal from left top and bottom", "Criss cross", EffectKind::kRegion, nullptr,
     0},
    {96, "Criss Cross reveal from left right and bottom", "Criss cross", EffectKind::kRegion,
     nullptr, 0},
    {97, "Criss Cross reveal from left right and top", "Criss cross", EffectKind::kRegion, nullptr,
     0},
    {98, "Criss Cross reveal from top left right and bottom", "Criss cross", EffectKind::kRegion,
     nullptr, 0},
    {99, "Criss Cross reveal from bottom left top right", "Criss cross", EffectKind::kRegion,
     nullptr, 0},
    {100, "Uneven shred from bottom and right", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {101, "Uneven shred from top and right", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {102, "Uneven shred from bottom and left", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {103, "Uneven shred from top and left", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {104, "Uneven shred from horiz and right", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {105, "Uneven shred from horiz and left", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {106, "Uneven shred from bottom and vert middle", "Uneven shred", EffectKind::kRegion, nullptr,
     0},
    {107, "Uneven shred from top and vert middle", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {108, "Uneven shred from centre", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {109, "Uneven shred to centre", "Uneven shred", EffectKind::kRegion, nullptr, 0},
    {110, "Reveal diagonal from top left", "Diagonal reveal", EffectKind::kRegion, nullptr, 0},
    {111, "Reveal diagonal from top right", "Diagonal reveal", EffectKind::kRegion, nullptr, 0},
    {112, "Reveal diagonal from bottom left", "Diagonal reveal", EffectKind::kRegion, nullptr, 0},
    {113, "Reveal diagonal from bottom right", "Diagonal reveal", EffectKind::kRegion, nullptr, 0},
    {114, "Diagonal sweep from top left bottom right anticlockwise", "Diagonal sweep",
     EffectKind::kRegion, nullptr, 0},
    {115, "Diagonal sweep from top left bottom right clockwise", "Diagonal sweep",
     EffectKind::kRegion, nullptr, 0},
    {116, "Starburst clockwise from center", "Starburst", EffectKind::kRegion, nullptr, 0},
    {117, "Starburst anticlockwise from center", "Triangular shred", EffectKind::kRegion, nullptr,
     0},
    {118, "Fade", "Fade", EffectKind::kSelfDrawn, nullptr, 0},
    {119, "Triangular shred", "Pivot", EffectKind::kSelfDrawn, nullptr, 0},
    {120, "Pivot from top left", "Pivot", EffectKind::kSelfDrawn, nullptr, 0},
    {121, "Pivot from bottom left", "Pivot", EffectKind::kSelfDrawn, nullptr, 0},
    {122, "Pivot from top right", "Pivot", EffectKind::kSelfDrawn, nullptr, 0},
    {123, "Pivot from bottom right", "Speckle", EffectKind::kRegion, nullptr, 0},
    {124, "Speckle appear from right", "Speckle", EffectKind::kRegion, nullptr, 0},
    {125, "Speckle appear from left", "Speckle", EffectKind::kRegion, nullptr, 0},
    {126, "Speckle appear from bottom", "Speckle", EffectKind::kRegion, nullptr, 0},
    {127, "Speckle appear from top", "Random squares", EffectKind::kRegion, nullptr, 0},
}};

constexpr bool Numbered(const auto& rows, TShowStyle first) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].style != first + static_cast<TShowStyle>(i)) return false;
  return true;
}
static_assert(Numbered(kBuiltinEffects, 1));
static_assert(kBuiltinEffects.size() + kProcedureEffects.size() == kStyleCount);

std::array<TEffect, kStyleCount> JoinCatalog() {
  if (!Numbered(kProcedureEffects, kFirstProcedureStyle))
    throw std::logic_error("catalog procedure rows out of order");
  std::array<TEffect, kStyleCount> all{};
  std::copy(kBuiltinEffects.begin(), kBuiltinEffects.end(), all.begin());
  std::copy(kProcedureEffects.begin(), kProcedureEffects.end(),
            all.begin() + kBuiltinEffects.size());
  return all;
}

}  // namespace

const std::array<TEffect, kStyleCount>& EffectCatalog() {
  static const std::array<TEffect, kStyleCount> catalog = JoinCatalog();
  return catalog;
}

const TEffect& EffectOf(TShowStyle style) {
  if (style < 1 || style > kStyleCount) throw std::out_of_range("effect style out of range");
  return EffectCatalog()[static_cast<std::size_t>(style - 1)];
}

}  // namespace velora::transitions
