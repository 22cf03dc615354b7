#pragma once
// What the header reader relies on for the colour tables after the info header: the channel masks of
// 16- and 32-bit pictures and the palette of indexed ones, each checked against the file.

#include <cstdint>

#include "platform/graphics/bmp/Headers.h"

namespace bmp {

// The channel masks: the file's own for BI_BITFIELDS and BI_ALPHABITFIELDS, else the standard ones.
// Returns the offset just past the headers and any masks that follow them, where a palette starts.
std::uint64_t read_masks(const HeadBytes& head, Layout& layout);

// The palette entries the pixels can index, as many as the header declares and the file holds before
// the pixel data.
void read_palette(Source& source, Layout& layout, std::uint64_t palette_offset, std::uint32_t colors_used);

}  // namespace bmp
