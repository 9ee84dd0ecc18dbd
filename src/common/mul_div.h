// Integer helpers: a * b / c with a 64-bit product, rounded as the system rounds it.
#pragma once

#include <cstdint>

namespace velora {

// a * b / c with a 64-bit product, rounded to the nearest integer (halves away from
// zero); -1 when c is 0 or the result does not fit, as the system's MulDiv answers.
constexpr std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t divisor = c;
  const bool negative = (product < 0) != (divisor < 0);
  const std::uint64_t n = product < 0 ? 0ull - static_cast<std::uint64_t>(product)
                                      : static_cast<std::uint64_t>(product);
  const std::uint64_t d = divisor < 0 ? 0ull - static_cast<std::uint64_t>(divisor)
                                      : static_cast<std::uint64_t>(divisor);
  const std::uint64_t q = (n + d / 2) / d;
  if (q > 0x80000000ull || (!negative && q > 0x7FFFFFFFull)) return -1;
  return negative ? static_cast<std::int32_t>(0ll - static_cast<std::int64_t>(q))
                  : static_cast<std::int32_t>(q);
}

static_assert(MulDiv(640, 50, 100) == 320);
static_assert(MulDiv(1, 1, 2) == 1);  // a half rounds away from zero
static_assert(MulDiv(-1, 1, 2) == -1);
static_assert(MulDiv(10, 1, 0) == -1);

}  // namespace velora
