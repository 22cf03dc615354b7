#include "platform/graphics/bmp/HeaderWriter.h"

#include <algorithm>

namespace bmp {
namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

std::array<std::uint8_t, kFileHeaderSize> file_header_bytes(std::uint32_t file_size, std::uint32_t pixel_offset) {
    std::array<std::uint8_t, kFileHeaderSize> h{'B', 'M'};
    put32(&h[2], file_size);
    put32(&h[10], pixel_offset);  // the four bytes between are reserved
    return h;
}

std::array<std::uint8_t, kInfoHeaderSize> info_header_bytes(const InfoHeader& info) {
    std::array<std::uint8_t, kInfoHeaderSize> h{};
    put32(&h[0], info.size);
    put32(&h[4], static_cast<std::uint32_t>(info.width));
    put32(&h[8], static_cast<std::uint32_t>(info.height));
    put16(&h[12], info.planes);
    put16(&h[14], info.bit_count);
    put32(&h[16], info.compression);
    put32(&h[20], info.image_size);
    put32(&h[24], static_cast<std::uint32_t>(info.pixels_per_metre));
    put32(&h[28], static_cast<std::uint32_t>(info.pixels_per_metre));
    put32(&h[32], info.colors_used);
    return h;  // colours important, the last field, stays 0
}

std::uint64_t bmp24_row_stride(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }

std::array<std::uint8_t, kBmp24HeadersSize> bmp24_headers(std::uint32_t width, std::uint32_t height) {
    const auto data_size = static_cast<std::uint32_t>(bmp24_row_stride(width) * height);
    InfoHeader info;
    info.width = static_cast<std::int32_t>(width);
    info.height = static_cast<std::int32_t>(height);  // positive: bottom-up
    info.image_size = data_size;
    const std::array<std::uint8_t, kFileHeaderSize> file =
        file_header_bytes(kBmp24HeadersSize + data_size, kBmp24HeadersSize);
    const std::array<std::uint8_t, kInfoHeaderSize> rest = info_header_bytes(info);
    std::array<std::uint8_t, kBmp24HeadersSize> headers{};
    std::copy(rest.begin(), rest.end(), std::copy(file.begin(), file.end(), headers.begin()));
    return headers;
}

}  // namespace bmp
