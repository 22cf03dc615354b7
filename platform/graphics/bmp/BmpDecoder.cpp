#include "platform/graphics/bmp/BmpDecoder.h"

#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/PixelMemory.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/graphics/bmp/RleRows.h"
#include "platform/graphics/bmp/RowConverters.h"
#include "platform/graphics/bmp/UncompressedRows.h"

namespace bmp {
namespace {

// 32-bit words that already lie B,G,R,A in memory, fourth byte as stored.
bool stored_as_pixel_words(const Layout& layout) {
    return layout.bit_count == 32 && layout.masks[0] == 0x00FF0000 && layout.masks[1] == 0x0000FF00 &&
           layout.masks[2] == 0x000000FF;
}

// The converter for uncompressed rows of any other kind.
ConvertRow row_converter(const Layout& layout) {
    static const RowConverter convert_24 = pick_convert_24();
    const auto& palette = layout.palette;
    switch (layout.bit_count) {
        case 1: return [&palette](auto s, auto d, auto n) { convert_indexed<1>(palette, s, d, n); };
        case 4: return [&palette](auto s, auto d, auto n) { convert_indexed<4>(palette, s, d, n); };
        case 8: return [&palette](auto s, auto d, auto n) { convert_indexed<8>(palette, s, d, n); };
        case 24: return convert_24;
        default:
            // 16 bits keep no alpha; 32 bits take it from the alpha mask when there is one.
            return MaskConverter{Channel(layout.masks[0]), Channel(layout.masks[1]), Channel(layout.masks[2]),
                                 Channel(layout.bit_count == 32 ? layout.masks[3] : 0), layout.bit_count / 8};
    }
}

void read_pixels(Source& source, const Layout& layout, std::uint32_t* pixels) {
    if (layout.rle()) {
        read_rle(source, layout, pixels);
    } else if (stored_as_pixel_words(layout)) {
        read_direct_32(source, layout, pixels);
    } else {
        read_uncompressed(source, layout, pixels, row_converter(layout));
    }
}

}  // namespace

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes) {
    DecodeResult result;
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        Image& image = result.image;
        image.format = layout.format;
        if (layout.width == 0 || layout.height == 0) return result;  // an empty picture

        // RLE leaves the pixels it skips unwritten, and they must read as the zero word.
        PixelBuffer pixels = allocate_pixels(layout.width * layout.height, layout.rle());
        read_pixels(source, layout, pixels.get());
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
