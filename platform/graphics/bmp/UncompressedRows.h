#pragma once
// What decode() relies on to read pixels stored row by row without compression: the rows, in either
// orientation, read through a bounded buffer and converted into place.

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"

namespace bmp {

// The picture, width * height words, top row first.
PixelBuffer read_rows(Source& source, const Layout& layout);
// Only `part` of it (within the picture, not empty), its width * height words: only the stored rows
// it covers are read, and of each only the bytes up to its right edge.
PixelBuffer read_rows(Source& source, const Layout& layout, const graphics::PartOf& part);
// The same into `pixels`, the part's width * height words.
void read_rows_into(Source& source, const Layout& layout, const graphics::PartOf& part, std::uint32_t* pixels);

}  // namespace bmp
