#pragma once
// The headers a BMP file starts with, as bytes to write: the 14-byte file header and the 40-byte info
// header. keyblend-compose writes its 24-bit pictures with them, and the test-side writer builds every
// other storage on them.

#include <array>
#include <cstdint>

#include "platform/graphics/bmp/BmpFormat.h"

namespace bmp {

// The 40-byte info header's fields; the longer Windows headers and the OS/2 2.x one start with them.
struct InfoHeader {
    std::uint32_t size = kInfoHeaderSize;  // the whole header's: a longer one's further fields follow these
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t planes = 1;
    std::uint16_t bit_count = 24;
    std::uint32_t compression = compression::BI_RGB;
    std::uint32_t image_size = 0;          // bytes of pixel data
    std::int32_t pixels_per_metre = 2835;  // 72 dpi, both ways
    std::uint32_t colors_used = 0;         // 0: as many as the bit count can index; all of them important
};

std::array<std::uint8_t, kFileHeaderSize> file_header_bytes(std::uint32_t file_size, std::uint32_t pixel_offset);
std::array<std::uint8_t, kInfoHeaderSize> info_header_bytes(const InfoHeader& info);

// A 24-bit picture stored bottom-up without compression (BI_RGB), as every reader reads it: the bytes
// of a stored row with its padding, and the headers before the rows. The sizes must fit the headers'
// 32-bit fields, as those of any picture the decoder accepts do (at most 2 GiB at 32 bits a pixel).
inline constexpr std::uint32_t kBmp24HeadersSize = kFileHeaderSize + kInfoHeaderSize;
std::uint64_t bmp24_row_stride(std::uint64_t width);
std::array<std::uint8_t, kBmp24HeadersSize> bmp24_headers(std::uint32_t width, std::uint32_t height);

}  // namespace bmp
