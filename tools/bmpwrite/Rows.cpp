#include "tools/bmpwrite/Rows.h"

#include <stdexcept>

namespace bmpwrite {
namespace {

void check_count(std::size_t count, int width, int height) {
    if (width < 0 || height < 0 || count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixel count does not match the size");
    }
}

}  // namespace

std::vector<std::uint8_t> pack_rows(const std::vector<std::vector<std::uint8_t>>& rows_top_down, bool top_down) {
    std::vector<std::uint8_t> out;
    const auto emit = [&out](const std::vector<std::uint8_t>& row) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
    };
    if (top_down) {
        for (const auto& row : rows_top_down) emit(row);
    } else {
        for (auto it = rows_top_down.rbegin(); it != rows_top_down.rend(); ++it) emit(*it);
    }
    return out;
}

std::vector<std::uint8_t> pack_direct(int width, int height, const std::vector<std::uint32_t>& pixels,
                                      int bytes_per_pixel) {
    check_count(pixels.size(), width, height);
    const std::size_t stride = row_stride(width, 8 * bytes_per_pixel);
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        const std::uint32_t* from = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            store_pixel(row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes_per_pixel), from[x],
                        bytes_per_pixel);
        }
    }
    return out;
}

std::vector<std::uint8_t> pack_direct64(int width, int height, const std::vector<std::uint64_t>& pixels) {
    check_count(pixels.size(), width, height);
    const std::size_t stride = row_stride(width, 64);
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint64_t pixel = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            store_pixel(row + 8 * x, static_cast<std::uint32_t>(pixel), 4);
            store_pixel(row + 8 * x + 4, static_cast<std::uint32_t>(pixel >> 32), 4);
        }
    }
    return out;
}

std::vector<std::uint8_t> pack_indexed(int width, int height, const std::vector<std::uint8_t>& indices, int bit_count) {
    check_count(indices.size(), width, height);
    if (bit_count != 1 && bit_count != 2 && bit_count != 4 && bit_count != 8) {
        throw std::invalid_argument("indexed pictures have 1, 2, 4 or 8 bits a pixel");
    }
    const std::size_t stride = row_stride(width, bit_count);
    const auto per_byte = static_cast<std::size_t>(8 / bit_count);
    const auto mask = static_cast<unsigned>((1 << bit_count) - 1);
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const unsigned index = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] & mask;
            const auto shift = static_cast<unsigned>(bit_count) * static_cast<unsigned>(per_byte - 1 - x % per_byte);
            row[x / per_byte] = static_cast<std::uint8_t>(row[x / per_byte] | index << shift);
        }
    }
    return out;
}

}  // namespace bmpwrite
