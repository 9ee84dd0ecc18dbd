// Conversion of the core's 24-bit rows into the 32-bit pixels of an X11 image or surface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora::platform::posix {

// Copies rows of 24-bit blue-green-red pixels into 32-bit pixels whose bytes are blue,
// green, red, alpha in memory (X11's usual 24-bit visual on a little-endian machine),
// alpha opaque. `width` pixels of `height` rows; each side advances by its own stride.
void CopyBgrToBgrx(std::uint8_t* dst, std::ptrdiff_t dst_stride, const std::uint8_t* src,
                   std::ptrdiff_t src_stride, std::int32_t width, std::int32_t height);

}  // namespace velora::platform::posix
