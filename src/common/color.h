// The one colour type: a colour as the system stores it, made from and read as its parts.
#pragma once

#include <cstdint>

namespace velora {

// 0x00BBGGRR, red in the low byte, as the settings file and the user store hold it. A
// stored value may carry a high byte (the system's colour indices); only the low 24 bits
// are a colour: drawing reads those alone, and RgbOf gives them for comparing.
using TColor = std::int32_t;

// The window background colour and black, by the names the system gives them.
inline constexpr TColor clWindow = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;

constexpr TColor MakeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}

// The colour part of a stored value.
constexpr TColor RgbOf(TColor color) {
  return color & 0x00FFFFFF;
}

constexpr std::uint8_t RedOf(TColor color) {
  return static_cast<std::uint8_t>(color);
}
constexpr std::uint8_t GreenOf(TColor color) {
  return static_cast<std::uint8_t>(color >> 8);
}
constexpr std::uint8_t BlueOf(TColor color) {
  return static_cast<std::uint8_t>(color >> 16);
}

}  // namespace velora
