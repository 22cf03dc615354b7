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

// Where stored bytes are read to before they are converted: every byte is read before it is used, so
// nothing is cleared first.
std::unique_ptr<std::uint8_t[]> read_buffer(std::uint64_t bytes) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
}

// 32-bit rows stored top-down are read straight into place, a band of rows a read.
void read_direct_32(Source& source, const Layout& layout, std::uint32_t* pixels) {
    const std::uint64_t row_bytes = layout.width * 4;
    sys::split_bands(static_cast<std::int64_t>(layout.height),
                     static_cast<std::int64_t>(std::max<std::uint64_t>(1, kBandBytes / row_bytes)),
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

void read_rows_into(Source& source, const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels) {
    const ConvertRow convert =
        stored_as_pixel_words(layout) ? simd::fastest(copy_32_kernels()).run : row_converter(layout);
    const std::uint64_t bits = layout.bit_count, stride = layout.row_stride(), width = kept.width();
    // Each row is converted from the first whole byte at or before its first kept pixel (sub-byte
    // pixels start at byte boundaries only) to its last kept pixel; converted straight into place when
    // the kept columns are those, else through a row of scratch whose kept pixels are then kept.
    const std::uint64_t start = kept.columns.first() / 8 * 8, reach = kept.columns.reach();
    const std::uint64_t start_byte = start * bits / 8, span_bytes = (reach * bits + 7) / 8 - start_byte;
    const bool in_place = !kept.columns.is_sampled() && kept.columns.first() == start;
    // A row longer than a chunk is read in pieces of one; rows that are mostly read, one after the
    // other, come a chunk of whole rows at a time; any others a row at a time.
    const bool in_pieces = span_bytes > kChunkBytes;
    const bool rows_together = !in_pieces && !kept.rows.is_sampled() && span_bytes * 4 >= stride;
    const std::uint64_t rows_per_read = rows_together ? std::max<std::uint64_t>(1, kChunkBytes / stride) : 1;
    const std::uint64_t piece_pixels = std::min(kChunkBytes * 8 / bits, kChunkBytes / 4) / 8 * 8;
    const auto stored_row = [&](std::uint64_t r) {
        const std::uint64_t y = kept.rows.source(r);
        return layout.top_down ? y : layout.height - 1 - y;
    };
    const auto read_pieces = [&](std::uint64_t r, std::uint8_t* raw, std::uint32_t* converted) {
        std::uint32_t* const out = pixels + r * width;
        const std::uint64_t row_start = layout.pixel_offset + stored_row(r) * stride;
        for (std::uint64_t x = start; x < reach; x += piece_pixels) {
            const std::uint64_t count = std::min(piece_pixels, reach - x);
            source.read(row_start + x * bits / 8, std::span(raw, static_cast<std::size_t>((count * bits + 7) / 8)));
            convert(raw, in_place ? out + (x - start) : converted, static_cast<std::size_t>(count));
            if (!in_place) kept.keep(converted, x, count, out);
        }
    };
    const auto read_chunk = [&](std::uint64_t r, std::uint64_t rows, std::uint8_t* raw, std::uint32_t* converted) {
        // The chunk's rows lie one after the other in the file, in stored order.
        const std::uint64_t lowest = std::min(stored_row(r), stored_row(r + rows - 1));
        source.read(layout.pixel_offset + lowest * stride + start_byte,
                    std::span(raw, static_cast<std::size_t>((rows - 1) * stride + span_bytes)));
        for (std::uint64_t k = 0; k < rows; ++k) {
            const std::uint8_t* in = raw + (stored_row(r + k) - lowest) * stride;
            std::uint32_t* out = pixels + (r + k) * width;
            convert(in, in_place ? out : converted, static_cast<std::size_t>(in_place ? width : reach - start));
            if (!in_place) kept.keep(converted, start, reach - start, out);
        }
    };
    sys::split_bands(static_cast<std::int64_t>(kept.height()),
                     static_cast<std::int64_t>(std::max<std::uint64_t>(1, kBandBytes / (width * 4))),
                     [&](std::int64_t band_first, std::int64_t band_end) {
                         const auto raw =
                             read_buffer(in_pieces ? kChunkBytes : (rows_per_read - 1) * stride + span_bytes);
                         std::vector<std::uint32_t> converted(
                             in_place ? 0 : static_cast<std::size_t>(in_pieces ? piece_pixels : reach - start));
                         // In the order the file stores them, so that the reads go forward through it.
                         const auto first = static_cast<std::uint64_t>(band_first),
                                    count = static_cast<std::uint64_t>(band_end) - first;
                         for (std::uint64_t done = 0; done < count;) {
                             const std::uint64_t rows = std::min(rows_per_read, count - done);
                             const std::uint64_t r = layout.top_down ? first + done : first + count - done - rows;
                             in_pieces ? read_pieces(r, raw.get(), converted.data())
                                       : read_chunk(r, rows, raw.get(), converted.data());
                             done += rows;
                         }
                     });
}

PixelBuffer read_rows(Source& source, const Layout& layout, const KeptPixels& kept) {
    PixelBuffer pixels = allocate_pixels(kept.width() * kept.height(), false);
    read_rows_into(source, layout, kept, pixels.get());
    return pixels;
}

PixelBuffer read_rows(Source& source, const Layout& layout) {
    // Stored bottom-up, rows read one at a time would cost a call each, so they go through the chunk
    // buffer like the other formats and are copied into place with streaming stores.
    if (!stored_as_pixel_words(layout) || !layout.top_down) {
        return read_rows(source, layout,
                         KeptPixels::part(graphics::whole(static_cast<std::int64_t>(layout.width),
                                                          static_cast<std::int64_t>(layout.height))));
    }
    PixelBuffer pixels = allocate_pixels(layout.width * layout.height, false);
    read_direct_32(source, layout, pixels.get());
    return pixels;
}

}  // namespace bmp
