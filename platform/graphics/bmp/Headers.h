#pragma once
// What decode() relies on before it allocates anything: the file's headers read, every field checked,
// and the picture's size and data extent known to fit.

#include <array>
#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"

namespace bmp {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5;

// Everything the headers say, checked.
struct Layout {
    std::uint64_t file_size = 0;
    std::uint64_t pixel_offset = 0;
    std::uint32_t header_size = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    unsigned bit_count = 0;
    std::uint32_t compression = kBiRgb;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; used for 16 and 32 bits
    StoredFormat format = StoredFormat::bits24;
    std::array<std::uint32_t, 256> palette{};  // entries the file lacks stay 0: black, fourth byte 0

    bool rle() const { return compression == kBiRle8 || compression == kBiRle4; }
};

// Reads and checks the headers, masks and palette, and that the pixel data the headers declare lies in
// the file; refuses (bmp::fail) with the field and its value otherwise.
Layout read_layout(Source& source, std::uint64_t max_picture_bytes);

}  // namespace bmp
