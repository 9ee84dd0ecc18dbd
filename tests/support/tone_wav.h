// A 600 ms 440 Hz tone, 16-bit mono at 8 kHz, and the bytes of a WAV file holding it:
// a track whose every sample the tests know.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace velora::testing {

inline constexpr int kToneRate = 8000;
inline constexpr int kToneFrames = 4800;  // 600 ms, mono

inline std::vector<std::int16_t> Tone() {
  std::vector<std::int16_t> s(kToneFrames);
  for (int i = 0; i < kToneFrames; ++i)
    s[i] = static_cast<std::int16_t>(
        std::lround(9000.0 * std::sin(i * 2 * 3.14159265358979323846 * 440 / kToneRate)));
  return s;
}

inline std::string WavBytes(const std::vector<std::int16_t>& samples) {
  std::string out;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  out += "RIFF";
  put(36 + data, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kToneRate, 4);
  put(kToneRate * 2, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(data, 4);
  for (std::int16_t v : samples) put(static_cast<std::uint16_t>(v), 2);
  return out;
}

}  // namespace velora::testing
