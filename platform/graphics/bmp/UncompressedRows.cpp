#include "platform/graphics/bmp/UncompressedRows.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/RowConverters.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"

namespace bmp {
namespace {

// Uncompressed rows are read through a buffer of at most this many bytes.
constexpr std::uint64_t kChunkBytes = 256 * 1024;
// Rows are read by several threads in bands of at least this many bytes of picture each.
constexpr std::uint64_t kBandBytes = std::uint64_t{2} << 20;

// Stored rows per band, so that each band writes at least kBandBytes of the picture.
std::int64_t band_rows(const Layout& layout) {
    return static_cast<std::int64_t>(std::max<std::uint64_t>(1, kBandBytes / (layout.width * 4)));
}

// Where stored bytes are read to before they are converted: every byte is read before it is used, so
// nothing is cleared first.
std::unique_ptr<std::uint8_t[]> read_buffer(std::uint64_t bytes) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
}

class RowReader {
public:
    RowReader(Source& source, const Layout& layout, std::uint32_t* pixels, const ConvertRow& convert)
        : source_(source), layout_(layout), pixels_(pixels), convert_(convert) {}

    // Stored rows [first, end), in whole chunks.
    void chunked(std::uint64_t first, std::uint64_t end) const {
        const std::uint64_t stride = layout_.row_stride();
        const std::uint64_t rows_per_chunk = std::min(kChunkBytes / stride, end - first);
        const auto buffer = read_buffer(rows_per_chunk * stride);
        while (first < end) {
            const std::uint64_t rows = std::min(rows_per_chunk, end - first);
            const std::uint64_t bytes = (rows - 1) * stride + layout_.row_bytes();
            source_.read(layout_.pixel_offset + first * stride,
                         std::span(buffer.get(), static_cast<std::size_t>(bytes)));
            for (std::uint64_t r = 0; r < rows; ++r) {
                convert_(buffer.get() + r * stride, destination(first + r), static_cast<std::size_t>(layout_.width));
            }
            first += rows;
        }
    }

    // Stored rows [first, end) wider than a chunk, in pieces of whole bytes.
    void in_pieces(std::uint64_t first, std::uint64_t end) const {
        const std::uint64_t piece_pixels = kChunkBytes * 8 / layout_.bit_count / 8 * 8;
        const auto buffer = read_buffer(kChunkBytes);
        for (std::uint64_t row = first; row < end; ++row) {
            for (std::uint64_t x = 0; x < layout_.width; x += piece_pixels) {
                const std::uint64_t count = std::min(piece_pixels, layout_.width - x);
                const std::uint64_t bytes = (count * layout_.bit_count + 7) / 8;
                source_.read(layout_.pixel_offset + row * layout_.row_stride() + x * layout_.bit_count / 8,
                             std::span(buffer.get(), static_cast<std::size_t>(bytes)));
                convert_(buffer.get(), destination(row) + x, static_cast<std::size_t>(count));
            }
        }
    }

private:
    std::uint32_t* destination(std::uint64_t stored_row) const {
        return pixels_ + (layout_.top_down ? stored_row : layout_.height - 1 - stored_row) * layout_.width;
    }

    Source& source_;
    const Layout& layout_;
    std::uint32_t* pixels_;
    const ConvertRow& convert_;
};

// Every row through `convert`, into `pixels` (width * height words, top row first).
void read_uncompressed(Source& source, const Layout& layout, std::uint32_t* pixels, const ConvertRow& convert) {
    const RowReader reader(source, layout, pixels, convert);
    const bool chunked = layout.row_stride() <= kChunkBytes;
    sys::split_bands(static_cast<std::int64_t>(layout.height), band_rows(layout),
                     [&](std::int64_t first, std::int64_t end) {
                         const auto from = static_cast<std::uint64_t>(first);
                         const auto to = static_cast<std::uint64_t>(end);
                         chunked ? reader.chunked(from, to) : reader.in_pieces(from, to);
                     });
}

// Stored top-down, the rows are read straight into place. Stored bottom-up, reading them one row at a
// time costs a call per row, so they go through the chunk buffer like the other formats and are copied
// into place with streaming stores.
void read_direct_32(Source& source, const Layout& layout, std::uint32_t* pixels) {
    if (!layout.top_down) {
        read_uncompressed(source, layout, pixels, simd::fastest(copy_32_kernels()).run);
        return;
    }
    const std::uint64_t row_bytes = layout.width * 4;
    sys::split_bands(static_cast<std::int64_t>(layout.height), band_rows(layout),
                     [&](std::int64_t first, std::int64_t end) {
                         const auto rows = static_cast<std::uint64_t>(end - first);
                         auto* const band =
                             reinterpret_cast<std::uint8_t*>(pixels + static_cast<std::uint64_t>(first) * layout.width);
                         source.read(layout.pixel_offset + static_cast<std::uint64_t>(first) * row_bytes,
                                     std::span(band, static_cast<std::size_t>(rows * row_bytes)));
                     });
}

// 32-bit words that already lie B,G,R,A in memory, fourth byte as stored: BI_RGB, or bit fields with
// the standard colour masks and either no alpha mask (BI_BITFIELDS) or the top byte as alpha.
bool stored_as_pixel_words(const Layout& layout) {
    const bool standard = layout.bit_count == 32 && layout.masks[0] == 0x00FF0000 && layout.masks[1] == 0x0000FF00 &&
                          layout.masks[2] == 0x000000FF;
    if (layout.coding->masks == 4) return standard && layout.masks[3] == 0xFF000000;
    return standard;
}

// The converter for uncompressed rows of any other kind.
ConvertRow row_converter(const Layout& layout) {
    const auto& palette = layout.palette;
    switch (layout.bit_count) {
        case 1: return [&palette](auto s, auto d, auto n) { convert_indexed<1>(palette, s, d, n); };
        case 2: return [&palette](auto s, auto d, auto n) { convert_indexed<2>(palette, s, d, n); };
        case 4: return [&palette](auto s, auto d, auto n) { convert_indexed<4>(palette, s, d, n); };
        case 8: return [&palette](auto s, auto d, auto n) { convert_indexed<8>(palette, s, d, n); };
        case 24: return simd::fastest(spread_24_kernels()).run;
        case 64: return convert_64;
        default:
            // 16 bits keep no alpha; 32 bits take it from the alpha mask when there is one.
            return MaskConverter{Channel(layout.masks[0]), Channel(layout.masks[1]), Channel(layout.masks[2]),
                                 Channel(layout.bit_count == 32 ? layout.masks[3] : 0), layout.bit_count / 8};
    }
}

}  // namespace

void read_rows_into(Source& source, const Layout& layout, const graphics::PartOf& part, std::uint32_t* pixels) {
    const ConvertRow convert =
        stored_as_pixel_words(layout) ? simd::fastest(copy_32_kernels()).run : row_converter(layout);
    // Each row is converted from its first pixel (sub-byte pixels start at byte boundaries only) to the
    // part's right edge; what lies left of the part is then dropped.
    const std::array<std::uint64_t, 4> sides = unsigned_sides(part);  // named apart: lambdas capture them
    const std::uint64_t x = sides[0], top = sides[1], width = sides[2];
    const std::uint64_t reach = x + width;
    const std::uint64_t reach_bytes = (reach * layout.bit_count + 7) / 8;
    const std::uint64_t stride = layout.row_stride();
    // Rows that are mostly read come a chunk of whole rows at a time; a narrow part's a row at a time.
    const std::uint64_t rows_per_read =
        reach_bytes * 4 >= stride ? std::max<std::uint64_t>(1, kChunkBytes / stride) : std::uint64_t{1};
    const auto stored_row = [&](std::uint64_t r) {
        const std::uint64_t y = top + r;
        return layout.top_down ? y : layout.height - 1 - y;
    };
    sys::split_bands(
        part.height, static_cast<std::int64_t>(std::max<std::uint64_t>(1, kBandBytes / (width * 4))),
        [&](std::int64_t band_first, std::int64_t band_end) {
            const auto raw = read_buffer((rows_per_read - 1) * stride + reach_bytes);
            std::vector<std::uint32_t> row(static_cast<std::size_t>(x > 0 ? reach : 0));
            for (auto r = static_cast<std::uint64_t>(band_first); r < static_cast<std::uint64_t>(band_end);) {
                const std::uint64_t rows = std::min(rows_per_read, static_cast<std::uint64_t>(band_end) - r);
                // The chunk's rows lie one after the other in the file, in stored order.
                const std::uint64_t lowest = std::min(stored_row(r), stored_row(r + rows - 1));
                source.read(layout.pixel_offset + lowest * stride,
                            std::span(raw.get(), static_cast<std::size_t>((rows - 1) * stride + reach_bytes)));
                for (std::uint64_t k = 0; k < rows; ++k) {
                    const std::uint8_t* in = raw.get() + (stored_row(r + k) - lowest) * stride;
                    std::uint32_t* out = pixels + (r + k) * width;
                    if (x == 0) {
                        convert(in, out, static_cast<std::size_t>(width));
                    } else {
                        convert(in, row.data(), static_cast<std::size_t>(reach));
                        std::copy_n(row.data() + x, width, out);
                    }
                }
                r += rows;
            }
        });
}

PixelBuffer read_rows(Source& source, const Layout& layout, const graphics::PartOf& part) {
    PixelBuffer pixels = allocate_pixels(unsigned_sides(part)[2] * unsigned_sides(part)[3], false);
    read_rows_into(source, layout, part, pixels.get());
    return pixels;
}

PixelBuffer read_rows(Source& source, const Layout& layout) {
    PixelBuffer pixels = allocate_pixels(layout.width * layout.height, false);
    if (stored_as_pixel_words(layout)) {
        read_direct_32(source, layout, pixels.get());
    } else {
        read_uncompressed(source, layout, pixels.get(), row_converter(layout));
    }
    return pixels;
}

}  // namespace bmp
