#pragma once
// The composition worked out from the rules alone, with none of the program's code, for the tests of
// everything that composes (the window, the command line): the overlay is stretched over the whole
// background by nearest neighbour at pixel centres; an overlay pixel whose 32-bit word is zero lets
// the background through, every other one covers it with its colour.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// The overlay's pixel that covers background pixel (x, y), as an index into its rows from the top.
inline std::size_t covering_pixel(int x, int y, int background_width, int background_height, int overlay_width,
                                  int overlay_height) {
    // The centre of pixel x, x + 0.5, scaled into the overlay's columns; the same for rows.
    const auto ox = static_cast<int>(std::floor((x + 0.5) * overlay_width / background_width));
    const auto oy = static_cast<int>(std::floor((y + 0.5) * overlay_height / background_height));
    return static_cast<std::size_t>(oy) * static_cast<std::size_t>(overlay_width) + static_cast<std::size_t>(ox);
}

// `background` as 0x00RRGGBB, `overlay` as the 32-bit words the overlay loads as (a picture stored
// with 24 bits or fewer: 0x00RRGGBB, so pure black is the zero word); both rows from the top. Out come
// the composed pixels as 0x00RRGGBB, rows from the top.
inline std::vector<std::uint32_t> reference_composition(int background_width, int background_height,
                                                        const std::vector<std::uint32_t>& background, int overlay_width,
                                                        int overlay_height, const std::vector<std::uint32_t>& overlay) {
    std::vector<std::uint32_t> out(background.size());
    for (int y = 0; y < background_height; ++y) {
        for (int x = 0; x < background_width; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(background_width) + static_cast<std::size_t>(x);
            const std::uint32_t over =
                overlay[covering_pixel(x, y, background_width, background_height, overlay_width, overlay_height)];
            out[i] = (over != 0 ? over : background[i]) & 0xFFFFFFu;
        }
    }
    return out;
}

}  // namespace support
