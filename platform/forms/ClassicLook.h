#pragma once
// The program relies on this for the classic look's measures: the button-face colour of its window, its
// button and its boxes, and the density its window and boxes were designed at.

#include <algorithm>
#include <cstdint>

namespace forms {

// 0xRRGGBB.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; }
constexpr std::uint8_t red_of(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t green_of(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t blue_of(std::uint32_t c) { return static_cast<std::uint8_t>(c); }

// clBtnFace in the classic scheme.
inline constexpr std::uint32_t kButtonFace = rgb(212, 208, 200);

// The density the form description and the boxes' proportions were made at.
inline constexpr int kDesignedPixelsPerInch = 96;

// `pixels` designed at `designed` pixels per inch, shown at `shown`: in proportion, rounded to the
// nearest pixel (halves away from zero), within the 16-bit range of the classic window system.
constexpr int scale_pixels(int pixels, int shown, int designed) {
    const long long product = static_cast<long long>(pixels) * shown;
    const long long half = designed / 2;
    const long long q = product >= 0 ? (product + half) / designed : -((-product + half) / designed);
    return static_cast<int>(std::clamp<long long>(q, -32768, 32767));
}

}  // namespace forms
