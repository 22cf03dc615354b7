#pragma once
// Pixel data as uncompressed BMP files store it: rows padded to 4 bytes, bottom-up unless the
// height is negative.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmpwrite {

// Bytes in one stored row, padding included.
inline std::size_t row_stride(std::int64_t width, int bit_count) {
    return static_cast<std::size_t>((width * bit_count + 31) / 32 * 4);
}

// The low `bytes` bytes of `value`, least significant first: B,G,R(,A) for a 0xAARRGGBB pixel.
inline void store_pixel(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out[b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// Rows given top to bottom, each padded to 4 bytes and laid bottom-up unless top_down.
std::vector<std::uint8_t> pack_rows(const std::vector<std::vector<std::uint8_t>>& rows_top_down, bool top_down = false);

// Pixel data, bottom-up, of a picture of `bytes_per_pixel` bytes a pixel (2, 3 or 4): `pixels` row by
// row from the top, each value stored as by store_pixel.
std::vector<std::uint8_t> pack_direct(int width, int height, const std::vector<std::uint32_t>& pixels,
                                      int bytes_per_pixel);

// Pixel data, bottom-up, of a 64-bit picture: each pixel B | G << 16 | R << 32 | A << 48, row by row
// from the top.
std::vector<std::uint8_t> pack_direct64(int width, int height, const std::vector<std::uint64_t>& pixels);

// Pixel data, bottom-up, of an indexed picture of `bit_count` bits a pixel (1, 2, 4 or 8): palette
// indices row by row from the top, the leftmost pixel in the highest bits of its byte.
std::vector<std::uint8_t> pack_indexed(int width, int height, const std::vector<std::uint8_t>& indices, int bit_count);

}  // namespace bmpwrite
