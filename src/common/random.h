// The program's one shared pseudo-random generator and the guard that saves its state.
#pragma once

#include <cstdint>

namespace velora {

// The program's one shared pseudo-random generator. A 32-bit linear congruential
// generator: cheap enough for per-pixel draws, and its whole state is one number,
// so effects that need a repeatable pattern can save it, seed it and restore it.
// Used from the user-interface thread only.
class SharedRandom {
 public:
  static std::uint32_t State();
  static void SetState(std::uint32_t state);
  // Seeds the generator with a number of its own (a transition's repeatable pattern).
  static void Seed(std::uint32_t seed) { SetState(seed); }
  // Seeds the generator from the clock, set apart by the run's salt: two copies of the
  // program started in the same millisecond (a daemon's, one per monitor) draw different
  // numbers.
  static void SeedFromClock(std::uint32_t ticks);
  // The run's salt, 0 until set; start-up sets it from the process id (ClockSaltOf).
  static void SetClockSalt(std::uint32_t salt);
  // A number in 0..n-1; 0 when n is 0 or negative. Every call advances the state.
  static std::int32_t Random(std::int32_t n);
  // A number in [0, 1).
  static double RandomFloat();
  // A number in 0..n-1 drawn as Random(n) would draw it from `state`, which advances;
  // the shared state is left alone. So work done off the user-interface thread can draw
  // from a copy of the state, and the shared generator is advanced by as many draws
  // when the work is handed back.
  static std::int32_t RandomFrom(std::uint32_t& state, std::int32_t n);
};

// A salt for SeedFromClock made from a process id: ids that differ by little (copies
// started one after the other) give salts that differ in many bits, so that no small
// difference of their clocks makes up for it.
std::uint32_t ClockSaltOf(std::uint32_t process_id);

inline std::int32_t Random(std::int32_t n) {
  return SharedRandom::Random(n);
}

// Saves the generator's state and restores it when it goes out of scope, also when
// the code in between throws.
class RandomStateGuard {
 public:
  RandomStateGuard() : saved_(SharedRandom::State()) {}
  ~RandomStateGuard() { SharedRandom::SetState(saved_); }
  RandomStateGuard(const RandomStateGuard&) = delete;
  RandomStateGuard& operator=(const RandomStateGuard&) = delete;

 private:
  std::uint32_t saved_;
};

}  // namespace velora
