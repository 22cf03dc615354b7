#pragma once
// What decode() relies on for BI_JPEG and BI_PNG pictures: the embedded stream handed to libjpeg or
// libpng, the only code of the decoder that uses a library. Their errors come back as refusals.

#include <cstdint>
#include <span>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

// The `kept` pixels of the picture the stream at layout.pixel_offset (layout.stream_size bytes) holds,
// top row first, in words with the fourth byte 0 (JPEG, and PNG without transparency) or, for a PNG
// with an alpha channel or a tRNS chunk, premultiplied by its alpha. The whole stream is decoded and
// checked, a row at a time; rows not kept are forgotten (an interlaced PNG keeps the kept rows whole
// until its last pass). A JPEG file's (layout.standalone) pixels come upright, its orientation applied,
// and `kept` is of the upright picture. The stream's own size must be the header's; pixels are allocated
// only once that is known. The library itself may allocate at most `memory_limit` bytes beside them.
PixelBuffer read_jpeg(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit);
PixelBuffer read_png(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit);

// A whole PNG or JPEG file's size as its header says it, read by the library as the decode will read
// it (a JPEG's up to its first scan), and a JPEG's EXIF orientation (1 when it has none it can use).
// Refuses (bmp::fail) in the library's words where the header is.
struct StreamHeader {
    std::uint64_t width = 0, height = 0;
    unsigned orientation = 1;
};
StreamHeader read_png_header(Source& source, std::uint64_t memory_limit);
StreamHeader read_jpeg_header(Source& source, std::uint64_t memory_limit);

// The orientation (1 to 8) an EXIF APP1 segment (its bytes after the length: "Exif", two zeros, then
// TIFF) gives its picture; 1 for anything else, however malformed.
unsigned exif_orientation(std::span<const std::uint8_t> app1);

}  // namespace bmp
