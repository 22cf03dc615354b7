#pragma once
// What decode() relies on to read pixels stored row by row without compression: the rows, in either
// orientation, read through a bounded buffer and converted into place.

#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/RowConverters.h"

namespace bmp {

// Every row through `convert`, into `pixels` (width * height words, top row first).
void read_uncompressed(Source& source, const Layout& layout, std::uint32_t* pixels, const ConvertRow& convert);

// 32-bit rows whose words are already B,G,R,A.
void read_direct_32(Source& source, const Layout& layout, std::uint32_t* pixels);

}  // namespace bmp
