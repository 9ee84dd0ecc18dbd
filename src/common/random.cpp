// The program's one shared pseudo-random generator.
#include "common/random.h"

namespace velora {
namespace {
std::uint32_t g_state = 0;

std::uint32_t Advance(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on: from state 0 come 1,
  // then 134775814.
  state = state * 134775813u + 1u;
  return state;
}

std::int32_t Scale(std::uint64_t r, std::int32_t n) {
  if (n <= 0) return 0;
  // Keeps the high 32 bits of the product: r below 2^32 keeps the result below n, and r =
  // 0x80000000 with n = 10 gives 5.
  return static_cast<std::int32_t>((r * static_cast<std::uint64_t>(n)) >> 32);
}

std::uint32_t Next() {
  return Advance(g_state);
}
}  // namespace

std::uint32_t SharedRandom::State() {
  return g_state;
}
void SharedRandom::SetState(std::uint32_t state) {
  g_state = state;
}

std::int32_t SharedRandom::Random(std::int32_t n) {
  return Scale(Next(), n);
}

std::int32_t SharedRandom::RandomFrom(std::uint32_t& state, std::int32_t n) {
  return Scale(Advance(state), n);
}

double SharedRandom::RandomFloat() {
  return Next() * (1.0 / 4294967296.0);
}

}  // namespace velora
