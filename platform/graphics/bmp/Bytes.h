#pragma once
// What the decoder's parts rely on to read stored numbers: little-endian fields and B,G,R pixel words.

#include <bit>
#include <cstdint>

namespace bmp {

static_assert(std::endian::native == std::endian::little,
              "pixel words are built as integers and must lie B,G,R,A in memory");

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A pixel word with the fourth byte 0.
inline std::uint32_t bgr(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return std::uint32_t{b} | std::uint32_t{g} << 8 | std::uint32_t{r} << 16;
}

}  // namespace bmp
