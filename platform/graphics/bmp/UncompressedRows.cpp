#include "platform/graphics/bmp/UncompressedRows.h"

#include <algorithm>
#include <span>
#include <vector>

namespace bmp {
namespace {

// Uncompressed rows are read through a buffer of at most this many bytes.
constexpr std::uint64_t kChunkBytes = 256 * 1024;

}  // namespace

void read_uncompressed(Source& source, const Layout& layout, std::uint32_t* pixels, const ConvertRow& convert) {
    const std::uint64_t row_bytes = layout.row_bytes();
    const std::uint64_t stride = layout.row_stride();
    const auto destination = [&](std::uint64_t stored_row) {
        return pixels + (layout.top_down ? stored_row : layout.height - 1 - stored_row) * layout.width;
    };

    std::vector<std::uint8_t> buffer;
    if (stride <= kChunkBytes) {
        const std::uint64_t rows_per_chunk = std::min(kChunkBytes / stride, layout.height);
        buffer.resize(static_cast<std::size_t>(rows_per_chunk * stride));
        for (std::uint64_t first = 0; first < layout.height;) {
            const std::uint64_t rows = std::min(rows_per_chunk, layout.height - first);
            const std::uint64_t bytes = (rows - 1) * stride + row_bytes;
            source.read(layout.pixel_offset + first * stride,
                        std::span(buffer.data(), static_cast<std::size_t>(bytes)));
            for (std::uint64_t r = 0; r < rows; ++r) {
                convert(buffer.data() + r * stride, destination(first + r), static_cast<std::size_t>(layout.width));
            }
            first += rows;
        }
        return;
    }
    // Rows wider than a chunk are read in pieces of whole bytes.
    const std::uint64_t piece_pixels = kChunkBytes * 8 / layout.bit_count / 8 * 8;
    buffer.resize(static_cast<std::size_t>(kChunkBytes));
    for (std::uint64_t row = 0; row < layout.height; ++row) {
        for (std::uint64_t x = 0; x < layout.width; x += piece_pixels) {
            const std::uint64_t count = std::min(piece_pixels, layout.width - x);
            const std::uint64_t bytes = (count * layout.bit_count + 7) / 8;
            source.read(layout.pixel_offset + row * stride + x * layout.bit_count / 8,
                        std::span(buffer.data(), static_cast<std::size_t>(bytes)));
            convert(buffer.data(), destination(row) + x, static_cast<std::size_t>(count));
        }
    }
}

// Stored top-down, the rows are read straight into place in one go. Stored bottom-up, reading them one
// row at a time costs a call per row, so they go through the chunk buffer like the other formats and
// are copied into place with streaming stores.
void read_direct_32(Source& source, const Layout& layout, std::uint32_t* pixels) {
    if (layout.top_down) {
        const std::uint64_t needed = layout.width * 4 * layout.height;
        source.read(layout.pixel_offset,
                    std::span(reinterpret_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(needed)));
        return;
    }
    read_uncompressed(source, layout, pixels, simd::fastest(copy_32_kernels()).run);
}

}  // namespace bmp
