#include "platform/graphics/bmp/BmpDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/graphics/bmp/UncompressedRows.h"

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

namespace {

Window clipped(Window w, const Layout& layout) {
    w.x = std::min(w.x, layout.width);
    w.y = std::min(w.y, layout.height);
    w.width = std::min(w.width, layout.width - w.x);
    w.height = std::min(w.height, layout.height - w.y);
    return w;
}

}  // namespace

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes, const WindowFor& window_for) {
    DecodeResult result;
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        Image& image = result.image;
        image.format = layout.format;
        image.whole_width = static_cast<std::int32_t>(layout.width);
        image.whole_height = static_cast<std::int32_t>(layout.height);
        if (layout.width == 0 || layout.height == 0) return result;  // an empty picture

        const Window whole{0, 0, layout.width, layout.height};
        const Window window = window_for ? clipped(window_for(layout.width, layout.height), layout) : whole;
        PixelBuffer pixels = layout.coding->reader.read(source, layout, window, max_picture_bytes);
        if (pixels) {
            image.width = static_cast<std::int32_t>(window.width);
            image.height = static_cast<std::int32_t>(window.height);
            image.x = static_cast<std::int32_t>(window.x);
            image.y = static_cast<std::int32_t>(window.y);
        }
        image.pixels = std::move(pixels);
    } catch (const Failure& failure) {
        result.image = Image{};
        result.error = failure.reason;
    }
    return result;
}

std::optional<Outline> outline(Source& source, std::uint64_t max_picture_bytes) {
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        return Outline{layout.width, layout.height, layout.coding->reader.storage == Storage::rows};
    } catch (const Failure&) {
        return std::nullopt;
    }
}

StoredRows::StoredRows(Source& source, std::uint64_t max_picture_bytes) : source_(source) {
    try {
        layout_ = std::make_unique<Layout>(read_layout(source, max_picture_bytes));
    } catch (const Failure& failure) {
        error_ = failure.reason;
    }
}

StoredRows::~StoredRows() = default;

std::uint64_t StoredRows::width() const noexcept { return layout_ ? layout_->width : 0; }

std::uint64_t StoredRows::height() const noexcept { return layout_ ? layout_->height : 0; }

StoredFormat StoredRows::format() const noexcept { return layout_ ? layout_->format : StoredFormat::bits24; }

bool StoredRows::rows_apart() const noexcept { return layout_ && layout_->coding->reader.storage == Storage::rows; }

void StoredRows::read(std::uint64_t top, std::uint64_t count, std::uint32_t* pixels) const {
    if (!rows_apart() || top > layout_->height || count > layout_->height - top) std::abort();  // the caller's bug
    if (count == 0 || layout_->width == 0) return;
    read_rows_into(source_, *layout_, Window{0, top, layout_->width, count}, pixels);
}

}  // namespace bmp
