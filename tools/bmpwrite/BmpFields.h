#pragma once
// What a BMP file says about its picture: every header field the writer sets, and the pixel data as
// stored. Fields are set directly, so a caller can write the malformed files a reader must refuse.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/graphics/bmp/BmpFormat.h"

namespace bmpwrite {

// The compression values (BI_RGB, BCA_RLE24, ...) and the header sizes as the decoder knows them.
using namespace bmp::compression;
using bmp::kCoreHeaderSize;
using bmp::kFileHeaderSize;
using bmp::kInfoHeaderSize;
using bmp::kOs2HeaderSize;

struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: rows stored top-down
    std::uint16_t bit_count = 24;
    std::uint32_t compression = BI_RGB;
    // 12 (OS/2 core), 40, 52, 56, 108, 124 (Windows); any other size from 16 to 64 is an OS/2 2.x
    // header, cut to that size
    std::uint32_t header_size = kInfoHeaderSize;
    std::uint16_t planes = 1;
    std::uint32_t colors_used = 0;
    std::int32_t pixels_per_metre = 2835;  // 72 dpi, both ways
    std::vector<std::uint32_t> palette;    // 0x00RRGGBB; 3 bytes an entry with a 12-byte header
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint16_t recording = 0;           // OS/2 2.x: 0 is bottom-up
    std::uint32_t gap_after_palette = 0;   // bytes between the palette and the pixel data
    std::vector<std::uint8_t> pixel_data;  // exactly as stored in the file
};

}  // namespace bmpwrite
