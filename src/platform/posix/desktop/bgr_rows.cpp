// Conversion of the core's 24-bit rows into 32-bit pixels.
#include "platform/posix/desktop/bgr_rows.h"

#include <cstring>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace velora::platform::posix {

// Sixteen pixels at a time with byte shuffles where the processor has them, else four at
// a time from three 32-bit loads; the rest of a row one by one.
void CopyBgrToBgrx(std::uint8_t* dst, std::ptrdiff_t dst_stride, const std::uint8_t* src,
                   std::ptrdiff_t src_stride, std::int32_t width, std::int32_t height) {
  constexpr std::uint32_t kOpaque = 0xFF000000u;
  for (std::int32_t y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
    const std::uint8_t* in = src;
    std::uint8_t* out = dst;
    std::int32_t x = 0;
#if defined(__SSSE3__)
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    for (; x + 16 <= width; x += 16, in += 48, out += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
      const __m128i quads[4] = {a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8),
                                _mm_srli_si128(c, 4)};
      for (int q = 0; q < 4; ++q) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q),
                         _mm_or_si128(_mm_shuffle_epi8(quads[q], spread), opaque));
      }
    }
#endif
    for (; x + 4 <= width; x += 4, in += 12, out += 16) {
      std::uint32_t w[3];
      std::memcpy(w, in, 12);
      const std::uint32_t px[4] = {
          (w[0] & 0xFFFFFFu) | kOpaque,
          (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8) | kOpaque,
          (w[1] >> 16) | ((w[2] & 0xFFu) << 16) | kOpaque,
          (w[2] >> 8) | kOpaque,
      };
      std::memcpy(out, px, 16);
    }
    for (; x < width; ++x, in += 3, out += 4) {
      const std::uint32_t px = in[0] | (in[1] << 8) | (std::uint32_t{in[2]} << 16) | kOpaque;
      std::memcpy(out, &px, 4);
    }
  }
}

}  // namespace velora::platform::posix
