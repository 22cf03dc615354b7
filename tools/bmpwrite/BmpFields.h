#pragma once
// What a BMP file says about its picture: every header field the writer sets, and the pixel data as
// stored. Fields are set directly, so a caller can write the malformed files a reader must refuse.

#include <array>
#include <cstdint>
#include <vector>

namespace bmpwrite {

// The compression values of the info header, by their Windows names, and the two that mean something
// else under an OS/2 2.x header.
inline constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4,
                               BI_PNG = 5, BI_ALPHABITFIELDS = 6;
inline constexpr std::uint32_t BCA_HUFFMAN1D = 3, BCA_RLE24 = 4;

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kOs2HeaderSize = 64;  // OS/2 2.x, whole; it may be cut short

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
