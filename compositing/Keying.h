#pragma once
// The overlay's keying rule: pure black is the transparent colour, everything else is opaque.

#include <cstdint>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/KeyedPixels.h"

namespace keying_detail {
inline std::uint32_t keyed(std::uint32_t pixel) noexcept { return pixel | (pixel != 0 ? graphics::kOpaqueAlpha : 0u); }
}  // namespace keying_detail

// Keys one row of 32-bit pixels in place: a non-zero word gets 255 in its fourth byte (alpha) and
// keeps its colour bytes; the zero word stays transparent black. The fixed blocks of four are there
// because g++ at -O2 vectorises only loops whose trip count it knows; the tail is done one by one.
inline void key_overlay_row(std::uint32_t* row, int width) noexcept {
    int i = 0;
    for (; i + 4 <= width; i += 4) {
        for (int k = 0; k < 4; ++k) row[i + k] = keying_detail::keyed(row[i + k]);
    }
    for (; i < width; ++i) row[i] = keying_detail::keyed(row[i]);
}

// Keys the rows of a band as they are read, while they are in the cache.
inline void key_overlay_band(const graphics::Surface& band) noexcept {
    for (int y = 0; y < band.height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(band.bits) + y * band.stride_bytes);
        key_overlay_row(row, band.width);
    }
}

// Keys a 32-bit picture in place, row by row from the top, through one ScanLine address per row.
// Afterwards every pixel is either the zero word or opaque, which makes the picture fit for the
// premultiplied blend as it is.
void key_overlay(TBitmap& overlay);
