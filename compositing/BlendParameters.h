#pragma once
// The blend that lays the keyed overlay over the background.

#include <array>
#include <bit>
#include <cstdint>

#include "platform/graphics/AlphaBlend.h"

// Source over destination, the source not faded as a whole, each source pixel's own alpha used.
inline constexpr BLENDFUNCTION kOverlayBlend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

static_assert(sizeof(BLENDFUNCTION) == 4, "BLENDFUNCTION is passed as one 32-bit word");
// Its four bytes, read as a little-endian word, are the value the blend expects.
static_assert([] {
    const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(kOverlayBlend);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}() == 0x01FF0000u);
