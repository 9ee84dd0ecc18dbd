// The PNG encoder of frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transitions/bitmap.h"

namespace velora::slideshow {

// Encodes a 24-bit frame as a PNG file image: 8-bit RGB, no interlace, one IDAT chunk
// compressed with zlib at `level` (0..9). Each row gets the filter (None, Sub, Up,
// Average or Paeth) whose residuals have the smallest sum of magnitudes, the usual
// heuristic for photographs and gradients. An empty view gives an empty string.
std::string EncodePng(transitions::ConstBitmapView image, int level = 6);

// Writes the frame as a PNG file (replacing the file in one step). False with the reason
// in `error` when the frame is empty or the file cannot be written.
bool WritePng(std::string_view path, transitions::ConstBitmapView image,
              std::string* error = nullptr);

}  // namespace velora::slideshow
