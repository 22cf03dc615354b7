#include "platform/graphics/bmp/BmpDecoder.h"

#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes) {
    DecodeResult result;
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        Image& image = result.image;
        image.format = layout.format;
        if (layout.width == 0 || layout.height == 0) return result;  // an empty picture

        PixelBuffer pixels = layout.coding->reader.read(source, layout, max_picture_bytes);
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
