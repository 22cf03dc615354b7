#pragma once
// What decode() relies on to read pixels stored row by row without compression: the rows, in either
// orientation, read through a bounded buffer and converted into place.

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

// The picture, width * height words, top row first.
PixelBuffer read_rows(Source& source, const Layout& layout);
// Only the `kept` pixels (some), their width * height words: only the stored rows kept are read, and of
// each only the bytes from its first kept pixel to its last, a chunk at most at a time.
PixelBuffer read_rows(Source& source, const Layout& layout, const KeptPixels& kept);
// The same into `pixels`, the kept width * height words.
void read_rows_into(Source& source, const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels);

}  // namespace bmp
