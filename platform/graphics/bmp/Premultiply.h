#pragma once
// What the readers of straight-alpha pictures rely on to hand over what the blend expects: colour
// premultiplied by its alpha, so that a fully transparent pixel is the zero word the keying leaves
// transparent, whatever colour the file kept under it.

#include <cstddef>
#include <cstdint>

namespace bmp {

// c * a / 255 rounded to nearest, exactly, for c and a from 0 to 255: never above a.
constexpr std::uint32_t times_alpha(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

// B,G,R,A words with straight colour, premultiplied in place in their 8-bit sRGB bytes. Blue and red
// share one multiply in 16-bit lanes (each product stays below 2^16), without a branch, so that a
// picture of varying alpha costs little more than one that is opaque.
inline void premultiply_row(std::uint32_t* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = row[i];
        const std::uint32_t a = p >> 24;
        std::uint32_t blue_red = (p & 0x00FF00FF) * a + 0x00800080;
        blue_red = (blue_red + (blue_red >> 8 & 0x00FF00FF)) >> 8 & 0x00FF00FF;
        row[i] = blue_red | times_alpha(p >> 8 & 0xFF, a) << 8 | a << 24;
    }
}

}  // namespace bmp
