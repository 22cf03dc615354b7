#pragma once
// The program relies on this to lay the keyed overlay over the background, scaled to fit, in one call.

#include <cstdint>

#include "platform/graphics/Graphics.h"

inline constexpr std::uint8_t AC_SRC_OVER = 0x00;
inline constexpr std::uint8_t AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
    std::uint8_t BlendOp;
    std::uint8_t BlendFlags;
    std::uint8_t SourceConstantAlpha;
    std::uint8_t AlphaFormat;
};

// Lays the source rectangle over the destination rectangle, scaling it to fit. Returns non-zero on
// success; on failure returns 0 and leaves the reason in GetLastError().
int AlphaBlend(HDC destination, int x_dest, int y_dest, int width_dest, int height_dest, HDC source, int x_src,
               int y_src, int width_src, int height_src, BLENDFUNCTION blend);

namespace graphics {

// AlphaBlend of a whole source over a whole destination (the overlay's blend), done for one part of
// the destination only: `destination` holds that part, `source` the part of the source it samples.
// Each pixel comes out as the whole blend would make it. Returns 0, or the code AlphaBlend would fail
// with (ERROR_INVALID_PARAMETER when a part is not where it says, or lacks a pixel the blend samples;
// a part of a picture without pixels is never where it says). Sets no last-error code: it may run on
// any thread, several at once.
std::uint32_t blend_part(const Surface& destination, const PartOf& dest_part, const Surface& source,
                         const PartOf& src_part);

}  // namespace graphics
