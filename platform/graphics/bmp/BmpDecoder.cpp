#include "platform/graphics/bmp/BmpDecoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"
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

FileKind kind_of(std::span<const std::uint8_t> first_bytes, Inputs inputs) {
    if (inputs == Inputs::bmp) return FileKind::bmp;
    const auto starts_with = [&](std::span<const std::uint8_t> signature) {
        return first_bytes.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), first_bytes.begin());
    };
    if (starts_with(kPngSignature)) return FileKind::png;
    if (starts_with(kJpegStart)) return FileKind::jpeg;
    return FileKind::bmp;
}

namespace {

// What the file's first bytes say it is.
FileKind kind_of(Source& source, Inputs inputs) {
    if (inputs == Inputs::bmp) return FileKind::bmp;
    std::array<std::uint8_t, 8> first{};
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), first.size()));
    source.read(0, std::span(first.data(), have));
    return kind_of(std::span<const std::uint8_t>(first.data(), have), inputs);
}

Layout layout_of(Source& source, std::uint64_t max_picture_bytes, FileKind kind) {
    if (kind == FileKind::bmp) return read_layout(source, max_picture_bytes);
    return read_stream_layout(source, max_picture_bytes, kind);
}

}  // namespace

StoredPicture::StoredPicture(Source& source, std::uint64_t max_picture_bytes, Inputs inputs)
    : source_(source), max_picture_bytes_(max_picture_bytes), kind_(kind_of(source, inputs)) {
    try {
        layout_ = std::make_unique<Layout>(layout_of(source, max_picture_bytes, kind_));
    } catch (const Failure& failure) {
        error_ = failure.reason;
    }
}

StoredPicture::~StoredPicture() = default;

std::uint64_t StoredPicture::width() const noexcept { return layout_ ? layout_->width : 0; }

std::uint64_t StoredPicture::height() const noexcept { return layout_ ? layout_->height : 0; }

StoredFormat StoredPicture::format() const noexcept { return layout_ ? layout_->format : StoredFormat::bits24; }

bool StoredPicture::rows_apart() const noexcept { return layout_ && layout_->coding->reader.storage == Storage::rows; }

DecodeResult StoredPicture::decode() const {
    // The headers checked the sizes against the cap, which keeps them far within 64 signed bits.
    return decode(graphics::whole(static_cast<std::int64_t>(width()), static_cast<std::int64_t>(height())));
}

DecodeResult StoredPicture::decode(const graphics::PartOf& wanted) const {
    if (!layout_) std::abort();  // the caller's bug: refused headers have nothing to decode
    return decode_kept(KeptPixels::part(graphics::part_within({wanted.x, wanted.y, wanted.width, wanted.height},
                                                              static_cast<std::int64_t>(layout_->width),
                                                              static_cast<std::int64_t>(layout_->height))));
}

DecodeResult StoredPicture::decode_sampled(std::uint64_t width, std::uint64_t height) const {
    if (!layout_) std::abort();  // the caller's bug: refused headers have nothing to decode
    return decode_kept(KeptPixels::sampled(layout_->width, layout_->height, width, height));
}

DecodeResult StoredPicture::decode_kept(const KeptPixels& kept) const {
    const Layout& layout = *layout_;
    DecodeResult result;
    Image& image = result.image;
    image.format = layout.format;
    const auto width = static_cast<std::int64_t>(layout.width), height = static_cast<std::int64_t>(layout.height);
    image.part = graphics::PartOf{0, 0, 0, 0, width, height};
    if (width == 0 || height == 0) return result;  // an empty picture
    try {
        PixelBuffer pixels = layout.coding->reader.read(source_, layout, kept, max_picture_bytes_);
        if (pixels) {
            image.width = static_cast<std::int32_t>(kept.width());
            image.height = static_cast<std::int32_t>(kept.height());
            image.part = kept.part_kept();
        }
        image.pixels = std::move(pixels);
    } catch (const Failure& failure) {
        result.image = Image{};
        result.error = failure.reason;
    }
    return result;
}

void StoredPicture::read(std::uint64_t top, std::uint64_t count, std::uint32_t* pixels) const {
    if (!rows_apart() || top > layout_->height || count > layout_->height - top) std::abort();  // the caller's bug
    if (count == 0 || layout_->width == 0) return;
    read_rows_into(
        source_, *layout_,
        KeptPixels{KeptAxis::range(0, layout_->width, layout_->width), KeptAxis::range(top, count, layout_->height)},
        pixels);
}

Extent extent(Source& source, std::uint64_t max_picture_bytes) {
    try {
        const Layout layout = read_layout(source, max_picture_bytes);
        if (layout.coded()) return {Extent::Kind::to_the_end, 0};
        return {Extent::Kind::bytes, layout.pixel_offset + data_bytes_needed(layout)};
    } catch (const Failure&) {
        return {};
    }
}

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes, Inputs inputs) {
    const StoredPicture picture(source, max_picture_bytes, inputs);
    if (!picture.ok()) return DecodeResult{Image{}, picture.error()};
    return picture.decode();
}

}  // namespace bmp
