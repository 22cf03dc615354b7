#pragma once
// The program relies on this for the classic button-face colour of its window, its button and its boxes.

#include <cstdint>

namespace forms {

// 0xRRGGBB.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; }
constexpr std::uint8_t red_of(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t green_of(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t blue_of(std::uint32_t c) { return static_cast<std::uint8_t>(c); }

// clBtnFace in the classic scheme.
inline constexpr std::uint32_t kButtonFace = rgb(212, 208, 200);

}  // namespace forms
