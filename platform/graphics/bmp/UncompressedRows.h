#pragma once
// What decode() relies on to read pixels stored row by row without compression: the rows, in either
// orientation, read through a bounded buffer and converted into place.

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"

namespace bmp {

// The picture, width * height words, top row first.
PixelBuffer read_rows(Source& source, const Layout& layout);

}  // namespace bmp
