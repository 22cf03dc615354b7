#include "platform/graphics/bmp/BmpDecoder.h"

#include <algorithm>

#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {

// What libjpeg and libpng may allocate beside the picture, so that a decode never holds much more than
// the picture itself, whatever the stream. What they need (rows, the inflate state, tables, a progressive
// JPEG's coefficients) does not shrink as the picture comes near the cap, so neither does their share.
constexpr std::uint64_t kLibraryShareOfPicture = 5;
constexpr std::uint64_t kLibraryMemoryBase = std::uint64_t{48} << 20;
constexpr std::uint64_t kLibraryShareOfCap = 16;

std::uint64_t library_memory_limit(std::uint64_t picture_bytes, std::uint64_t max_picture_bytes) {
    return picture_bytes / kLibraryShareOfPicture +
           std::min(kLibraryMemoryBase, max_picture_bytes / kLibraryShareOfCap);
}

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

std::uint64_t picture_bytes(Source& source, std::uint64_t max_picture_bytes) {
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        return layout.width * layout.height * 4;
    } catch (const Failure&) {
        return 0;
    }
}

}  // namespace bmp
