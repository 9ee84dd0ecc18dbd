// velora render and velora sheet: frames of the transition effects composed exactly as
// the show composes them, written as PNG files, so that a person can look at them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velora::tools {

// velora render --style N --progress P --from OLD --to NEW --out FRAME.png
//               [--size WxH] [--step K]
// velora render --style N --from OLD --to NEW --frames DIR [--size WxH] [--step K]
//
// Both pictures are prepared for a window of the size (1280x720 unless given) as the show
// prepares them (scaled to fit, on black), the old one is put on screen and the new one
// comes through the style. The first form writes the frame at progress P (0..100); the
// second writes frame-000.png, frame-001.png, ... for the progress values 0, K, 2K, ...
// and finally 100. K (1..100, default 4) is also the control's Step, which some effects
// use for their geometry. Style 0 is allowed: it is the show's "no effect", the new
// picture at once. The written image is what the window shows, always the given size.
// The per-transition seed of the random effects is chosen by the control and cannot be
// fixed from here.
int RenderCommand(platform::Platform& platform, const std::vector<std::string>& args);

// velora sheet --from OLD --to NEW --out SHEET.png [--progress 25,50,75] [--cell WxH]
//              [--columns C] [--step K]
//
// Every style 1 to 172 composed at each of the progress values (one to ten of them),
// prepared at the cell size (192x108 unless given). The sheet starts with a title strip;
// then each style is a tile: a strip with its number and catalog name over its cells,
// left to right in the order of the progress values. Tiles fill C columns (default 4)
// row by row.
int SheetCommand(platform::Platform& platform, const std::vector<std::string>& args);

// The sheet's layout, for a cell of cw x ch pixels, n progress values and C columns:
//   tile width  = n * cw + (n - 1) * kSheetCellGap
//   width       = kSheetGap + C * (tile width + kSheetGap)
//   height      = kSheetStrip + kSheetGap + rows * (kSheetStrip + ch + kSheetGap)
// where rows = ceil(172 / C).
inline constexpr std::int32_t kSheetGap = 8;
inline constexpr std::int32_t kSheetCellGap = 2;
inline constexpr std::int32_t kSheetStrip = 20;

}  // namespace velora::tools
