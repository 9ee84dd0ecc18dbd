// Exact integer helpers for the geometry code. Products of two 64-bit values are kept
// in 128 bits so that tests like a·b <= c·d stay exact for every coordinate we accept;
// written by hand because 32-bit targets have no 128-bit integer type.
#pragma once

#include <cstdint>

namespace velora::transitions::detail {

struct U128 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  friend constexpr bool operator==(const U128&, const U128&) = default;
  friend constexpr bool operator<(const U128& a, const U128& b) {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
  friend constexpr bool operator<=(const U128& a, const U128& b) { return !(b < a); }
};

constexpr U128 Mul64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xffffffffu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}

constexpr U128 Add(U128 a, U128 b) {
  U128 r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

// floor(a·b / c) and the remainder, for c > 0 and a quotient that fits in 64 bits.
struct QuotRem {
  std::uint64_t quot = 0;
  std::uint64_t rem = 0;
};

constexpr QuotRem MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const U128 n = Mul64(a, b);
  if (n.hi == 0) return {n.lo / c, n.lo % c};
  // Long division, one bit at a time; used once per copy, not per pixel.
  std::uint64_t rem = 0, quot = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = (rem >> 63) != 0;
    const std::uint64_t next = bit >= 64 ? (n.hi >> (bit - 64)) & 1 : (n.lo >> bit) & 1;
    rem = (rem << 1) | next;
    quot <<= 1;
    if (carry || rem >= c) {
      rem -= c;
      quot |= 1;
    }
  }
  return {quot, rem};
}

// Floor and ceiling of n / d for d > 0, for either sign of n.
constexpr std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
constexpr std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  return (n % d != 0 && n > 0) ? q + 1 : q;
}

}  // namespace velora::transitions::detail
