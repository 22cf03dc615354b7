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

// B,G,R,A words with straight colour, premultiplied in place in their 8-bit sRGB bytes.
inline void premultiply_row(std::uint32_t* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = row[i];
        const std::uint32_t a = p >> 24;
        if (a == 255) continue;
        row[i] = times_alpha(p & 0xFF, a) | times_alpha(p >> 8 & 0xFF, a) << 8 | times_alpha(p >> 16 & 0xFF, a) << 16 |
                 a << 24;
    }
}

}  // namespace bmp
