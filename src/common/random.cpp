// The program's one shared pseudo-random generator.
#include "common/random.h"

namespace velora {
namespace {
std::uint32_t g_state = 0;
std::uint32_t g_clock_salt = 0;

std::uint32_t Advance(std::uint32_t& state) {
  // Unsigned arithmetic wraps at 32 bits; with these constants the state passes through all 2^32
  // values before repeating.
  state = state * 134775813u + 1u;
  return state;
}

std::int32_t Scale(std::uint64_t r, std::int32_t n) {
  if (n <= 0) return 0;
  // Scales by the high bits, the better ones of such a generator: r = 0x80000000 with n = 10 gives
  // 5. As r stays below 2^32, the result stays below n.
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

void SharedRandom::SeedFromClock(std::uint32_t ticks) {
  g_state = ticks ^ g_clock_salt;
}

void SharedRandom::SetClockSalt(std::uint32_t salt) {
  g_clock_salt = salt;
}

std::uint32_t ClockSaltOf(std::uint32_t process_id) {
  // The finishing steps of a well-known 32-bit hash: every input bit reaches every
  // output bit.
  std::uint32_t h = process_id;
  // Each step can be undone, so different ids always give different salts; id 0 gives 0.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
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
