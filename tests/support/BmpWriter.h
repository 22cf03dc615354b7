#pragma once
// Writes BMP files for the tests: every header size, bit count and compression the reader takes,
// and, by setting fields directly, the malformed ones it must refuse.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testbmp {

inline constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4,
                               BI_PNG = 5;

struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: rows stored top-down
    std::uint16_t bit_count = 24;
    std::uint32_t compression = BI_RGB;
    std::uint32_t header_size = 40;  // 12 (OS/2 core), 40, 52, 56, 108, 124
    std::uint16_t planes = 1;
    std::uint32_t colors_used = 0;
    std::vector<std::uint32_t> palette;   // 0x00RRGGBB; 3 bytes an entry with a 12-byte header
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint32_t gap_after_palette = 0;  // bytes between the palette and the pixel data
    std::vector<std::uint8_t> pixel_data;  // exactly as stored in the file
};

// The whole file: file header, info header, masks, palette, gap, pixel data. bfOffBits points at
// pixel_data; bfSize and biSizeImage are the true sizes.
std::vector<std::uint8_t> write_bmp(const BmpFields& fields);

// Rows given top to bottom, each padded to 4 bytes and laid bottom-up unless top_down.
std::vector<std::uint8_t> pack_rows(const std::vector<std::vector<std::uint8_t>>& rows_top_down,
                                    bool top_down = false);

// A 24-bit picture from 0x00RRGGBB pixels given row by row from the top.
std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<std::uint32_t>& rgb);
// A 32-bit BI_RGB picture from 0xAARRGGBB pixels given row by row from the top.
std::vector<std::uint8_t> bmp32(int width, int height, const std::vector<std::uint32_t>& argb);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Little-endian field access, for tests that corrupt a written file in place.
void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace testbmp
