#include "platform/graphics/bmp/BmpDecoder.h"

#include <algorithm>

#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/HuffmanRows.h"
#include "platform/graphics/bmp/PixelMemory.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/graphics/bmp/RleRows.h"
#include "platform/graphics/bmp/RowConverters.h"
#include "platform/graphics/bmp/UncompressedRows.h"

namespace bmp {
namespace {

// 32-bit words that already lie B,G,R,A in memory, fourth byte as stored: BI_RGB, or bit fields with
// the standard colour masks and either no alpha mask (BI_BITFIELDS) or the top byte as alpha.
bool stored_as_pixel_words(const Layout& layout) {
    const bool standard = layout.bit_count == 32 && layout.masks[0] == 0x00FF0000 && layout.masks[1] == 0x0000FF00 &&
                          layout.masks[2] == 0x000000FF;
    if (layout.compression == compression::BI_ALPHABITFIELDS) return standard && layout.masks[3] == 0xFF000000;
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

// What libjpeg and libpng may allocate beside the picture: a fifth of it and 48 MiB more, so that a
// decode never holds much more than the picture itself, and never more than the cap with it.
constexpr std::uint64_t kLibraryMemoryBase = std::uint64_t{48} << 20;

std::uint64_t library_memory(const Layout& layout, std::uint64_t max_picture_bytes) {
    const std::uint64_t picture_bytes = layout.width * layout.height * 4;  // at most the cap: checked
    return std::min(max_picture_bytes - picture_bytes, picture_bytes / 5 + kLibraryMemoryBase);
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

// Coded pixels may be skipped or cut short, and those must read as the zero word.
template <class Reader>
PixelBuffer read_coded(Source& source, const Layout& layout, Reader reader) {
    PixelBuffer pixels = allocate_pixels(layout.width * layout.height, true);
    reader(source, layout, pixels.get());
    return pixels;
}

// Every coding has its reader; one the headers let through without a reader here is refused, never read
// as plain rows.
PixelBuffer read_pixels(Source& source, const Layout& layout, std::uint64_t max_picture_bytes) {
    switch (layout.encoding) {
        case Encoding::rows: return read_rows(source, layout);
        case Encoding::rle8:
        case Encoding::rle4:
        case Encoding::rle24: return read_coded(source, layout, read_rle);
        case Encoding::huffman: return read_coded(source, layout, read_huffman);
        case Encoding::jpeg: return read_jpeg(source, layout, library_memory(layout, max_picture_bytes));
        case Encoding::png: return read_png(source, layout, library_memory(layout, max_picture_bytes));
    }
    fail("compression " + decimal(std::uint64_t{layout.compression}) + " with bit count " +
         decimal(std::uint64_t{layout.bit_count}) + " has no pixel reader");
}

}  // namespace

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes) {
    DecodeResult result;
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        Image& image = result.image;
        image.format = layout.format;
        if (layout.width == 0 || layout.height == 0) return result;  // an empty picture

        PixelBuffer pixels = read_pixels(source, layout, max_picture_bytes);
        image.width = static_cast<std::int32_t>(layout.width);
        image.height = static_cast<std::int32_t>(layout.height);
        image.pixels = std::move(pixels);
    } catch (const Failure& failure) {
        result.image = Image{};
        result.error = failure.reason;
    }
    return result;
}

}  // namespace bmp
