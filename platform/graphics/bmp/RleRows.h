#pragma once
// What decode() relies on to read run-length coded pixels (RLE8, RLE4, RLE24): nothing written outside
// the picture, and work linear in the picture's size whatever the stream.

#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/CodedRows.h"
#include "platform/graphics/bmp/Headers.h"

namespace bmp {

// Rows bottom-up into `rows`: pixels the
// stream skips stay the zero word; pixels that a run or a delta puts past a row's end or above the top
// row are dropped, as every common reader does. A stream that stops between two codes ends the picture
// as an end-of-bitmap code would.
void read_rle(Source& source, const Layout& layout, CodedRows& rows);

}  // namespace bmp
