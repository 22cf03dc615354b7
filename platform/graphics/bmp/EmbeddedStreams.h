#pragma once
// What decode() relies on for BI_JPEG and BI_PNG pictures: the embedded stream handed to libjpeg or
// libpng, the only code of the decoder that uses a library. Their errors come back as refusals.

#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

// The `kept` pixels of the picture the stream at layout.pixel_offset (layout.stream_size bytes) holds,
// top row first, in words with the fourth byte 0 (JPEG, and PNG without transparency) or, for a PNG
// with an alpha channel or a tRNS chunk, premultiplied by its alpha. The whole stream is decoded and
// checked, a row at a time; rows not kept are forgotten (an interlaced PNG keeps the kept rows whole
// until its last pass). The stream's own size must be the header's; pixels are allocated only once that is known. The
// library itself may allocate at most `memory_limit` bytes beside them.
PixelBuffer read_jpeg(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit);
PixelBuffer read_png(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit);

}  // namespace bmp
